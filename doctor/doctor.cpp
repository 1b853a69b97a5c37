/*
 * Runs the checks one after another on one Context and turns them into a single report, as JSON or
 * as wrapped text. The readers and nodes checks are handed the same Findings, the PC/SC result is
 * merged into it after them, and the advice and exit status are taken from it last. Both outputs
 * walk one list of pointers to the checks, so the checks have to outlive that list, as the locals
 * of runDoctor do.
 */
#include "doctor.h"

#include "checks.h"
#include "pcsc.h"
#include "wrap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace rfid::doctor {

namespace {

void printJson(const std::vector<const Check *> &checks, const Findings &f,
               const std::vector<std::string> &advice, std::ostream &out) {
    QJsonObject all;
    for (const Check *c : checks) {
        QJsonArray details;
        for (const std::string &line : c->lines)
            details.append(QString::fromStdString(trimmedLeft(line)));
        // The JSON has no separate place for the advice, so it ends the details of the readers
        // check.
        if (c->name == "readers")
            for (const std::string &line : advice)
                details.append(QString::fromStdString(line));
        QJsonObject o{{"ok", c->ok}, {"details", details}};
        if (!c->items.isEmpty())
            o.insert("items", c->items);
        // insert replaces what is under the same key: of two checks with one name only the later
        // would remain.
        all.insert(QString::fromStdString(c->name), o);
    }
    const QJsonObject top{
        {"ok", f.usable}, {"reader", QString::fromStdString(f.usableId)}, {"checks", all}};
    out << QJsonDocument(top).toJson(QJsonDocument::Compact).toStdString() << '\n';
}

} // namespace

int runDoctor(const DoctorOptions &options, std::ostream &out) {
    const Context c(options);
    Findings f;
    const Check library = checkLibrary(c);
    const Check hidapi = checkHidapi(c);
    const Check readers = checkReaders(c, f);
    const Check devices = checkHidDevices(c);
    const Check candidates = checkCandidates(c);
    const Check nodes = checkNodes(c, f);
    const Check udev = checkUdevRule(c);
    const Check serial = checkSerialPorts(c);
    const Check modem = checkModemManager(c);
    Check pcsc{"pcsc"};
    const PcscFindings found = checkPcsc(c.backend == "pcsc");
    pcsc.ok = found.ok;
    pcsc.lines = found.lines;
    // checkPcsc fills usableId only when PC/SC is the chosen backend, so a card on a PC/SC reader
    // does not count while another backend is in use.
    if (!found.usableId.empty())
        f.canUse(found.usableId);

    // With no reader to use: what works without one.
    std::vector<std::string> advice;
    if (!f.usable)
        advice.push_back(withoutReader());

    std::vector<const Check *> checks = {&library, &hidapi, &readers, &devices, &nodes,
                                         &udev,    &serial, &modem,   &pcsc};
    // Index 4 puts the candidates between devices and nodes; it has to change with the list above.
    if (!candidates.lines.empty()) // not from an older library
        checks.insert(checks.begin() + 4, &candidates);
    if (options.json) {
        printJson(checks, f, advice, out);
        return f.usable ? 0 : 1;
    }
    // The commands and menu items the lines name, to be copied as they stand.
    const std::vector<std::string> whole = {"rfidctl readers --all-hid", "rfidctl --reader virtual",
                                            virtualReaderItem(), possibleReadersItem()};
    for (const Check *check : checks) {
        // The HID devices and the candidates only when no reader was found,
        // and the candidates only when there are some; the nodes only of readers.
        if (((check == &devices || check == &candidates) && (!c.loaded || !f.hid.empty())) ||
            (check == &candidates && candidates.items.isEmpty()) ||
            (check == &nodes && f.hid.empty()))
            continue;
        for (const std::string &line : check->lines)
            out << wrapped(line, whole) << '\n';
    }
    out << (f.usable ? "result: ok, a reader can be used (" + f.usableId + ")"
                     : std::string("result: no reader can be used"))
        << '\n';
    for (const std::string &line : advice)
        out << wrapped(line, whole) << '\n';
    // The status follows f.usable alone: a check with ok false does not make it 1 while a reader
    // can be used.
    return f.usable ? 0 : 1;
}

} // namespace rfid::doctor
