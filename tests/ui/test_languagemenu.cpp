// The menu "语言 Language": the choice is remembered in the window's settings
// and applies at the next start, after RFID_LANG and before the locale; Qt's
// own dialog texts follow the window's language.
#include "uitest.h"

#include "translation.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

// Triggers the language entries of a real window and checks three results together: the entry that
// is ticked, the value written to the settings, and the language windowLanguage() picks. The tests
// share process-wide state: the settings folder, the RFID_LANG and LANG variables and the
// installed translation. initTestCase() moves the settings to a temporary folder, init() empties
// them and rebuilds the window, and cleanup() puts Chinese back.
class LanguageMenuTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;
    UiFixture ui;

    QAction *item(const char *name) { return ui.child<QAction>(name); }
    static QString stored() {
        // Reads the value through a fresh QSettings, so the check does not lean on
        // rememberedLanguage(); a missing key gives an empty string.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("rfid"),
                         QStringLiteral("rfid"))
            .value(QStringLiteral("window/language"))
            .toString();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settings.path()));
        // setPath() acts on QSettings objects made afterwards, so it must run before init() makes
        // the first one here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    void init() {
        // Cleared before the window is built, because a new window ticks the choice it finds
        // stored.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("rfid"),
                  QStringLiteral("rfid"))
            .clear();
        ui.reset();
    }
    void cleanup() {
        // Runs after a failed test too, so a language left behind does not reach the next one.
        qputenv("RFID_LANG", "zh");
        installWindowLanguage(language::Language::Chinese);
    }

    void nothingRememberedTicksTheLanguageInUse() {
        QVERIFY(!rememberedLanguage());
        QVERIFY(item("ChineseItem")->isChecked());
        QVERIFY(!item("EnglishItem")->isChecked());
        QVERIFY(!item("LanguageNoteItem")->isEnabled());
    }

    void choiceIsRememberedForTheNextStart() {
        item("EnglishItem")->trigger();
        QCOMPARE(stored(), QStringLiteral("en"));
        QCOMPARE(rememberedLanguage(), language::Language::English);
        QVERIFY(item("EnglishItem")->isChecked());
        QVERIFY(!item("ChineseItem")->isChecked());
        // The window on screen keeps its language.
        QCOMPARE(ui.form().findChild<QMenu *>(QStringLiteral("menuSystem"))->title(),
                 QStringLiteral("系统"));
        // The next start: the choice before the locale, RFID_LANG before the choice.
        qunsetenv("RFID_LANG");
        qputenv("LANG", "C");
        QCOMPARE(windowLanguage(), language::Language::English);
        qputenv("RFID_LANG", "zh");
        QCOMPARE(windowLanguage(), language::Language::Chinese);
        // A new window ticks the remembered choice.
        ui.reset();
        QVERIFY(item("EnglishItem")->isChecked());

        item("ChineseItem")->trigger();
        QCOMPARE(stored(), QStringLiteral("zh"));
        qunsetenv("RFID_LANG");
        // The locale alone would give English, so Chinese here has to come from the stored "zh".
        qputenv("LANG", "en_US.UTF-8");
        QCOMPARE(windowLanguage(), language::Language::Chinese);
    }

    void aWrongStoredValueIsNoChoice() {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("rfid"),
                  QStringLiteral("rfid"))
            .setValue(QStringLiteral("window/language"), QStringLiteral("fr"));
        // "fr" reads as no choice at all, so the locale decides below: en_US gives English.
        QVERIFY(!rememberedLanguage());
        qunsetenv("RFID_LANG");
        qputenv("LANG", "en_US.UTF-8");
        QCOMPARE(windowLanguage(), language::Language::English);
    }

    void qtTextsFollowTheLanguage() {
        // Builds a new box for each call, since the buttons take their texts when they are
        // created.
        const auto okText = [] {
            QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
            return box.button(QDialogButtonBox::Ok)->text() + QLatin1Char('|') +
                   box.button(QDialogButtonBox::Cancel)->text();
        };
        QVERIFY(installWindowLanguage(language::Language::English));
        QCOMPARE(okText(), QStringLiteral("OK|Cancel"));
        QVERIFY(installWindowLanguage(language::Language::Chinese));
        QCOMPARE(okText(), QStringLiteral("确定|取消"));
    }
};

QTEST_MAIN(LanguageMenuTest)
#include "test_languagemenu.moc"
