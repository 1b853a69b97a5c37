/* The reader library: the programs' one way to a reader. Built as usb.so and
 * loaded at run time from the program's own folder.
 *
 * Backend: RFID_READER = "hid" (default, USB HID readers through hidapi),
 * "virtual" (software readers with cards in their field) or "pcsc"
 * (contactless readers of the PC/SC service, pcscd).
 * RFID_READER_DEVICE = the id of the reader to use (see rfidReaderList); the
 * first reader found when unset.
 * RFID_READER_TRACE = file: every frame written and every reply read is
 * appended to it as one line, "HH:MM:SS.mmm > AA 00 01 83 82 BB" / "... < ...".
 *
 * Devices: device 0 is the chosen reader (RFID_READER_DEVICE, or the
 * "device" setting). rfidReaderOpen gives further device numbers, one per
 * reader, so that several readers can be served at once from different
 * threads: each reader has its own lock and state, and a call waits only for
 * calls on the same reader. A write and its read are two calls: threads that
 * exchange with the same reader keep the pair together with a lock of their
 * own.
 */
#ifndef RFID_READER_H
#define RFID_READER_H

#ifndef RFID_EXPORT
#define RFID_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Write one command frame to the reader.
 *  device: 0 (the chosen reader) or a number from rfidReaderOpen; count:
 *  bytes in data (1 to 255); data: the frame.
 *  Returns the number of bytes written (count when the frame went out),
 *  fewer when the reader took only part, -1 when no reader is there or it
 *  cannot be opened (rfidReaderError says which). */
RFID_EXPORT int hidWriteData(int device, int count, const unsigned char *data);

/** Read the reader's reply to the last frame into buffer.
 *  device: as for hidWriteData; count: room in buffer (the program asks for
 *  245).
 *  Returns the number of reply bytes placed at the start of buffer; 0 when
 *  the reader said nothing before the time-out (buffer untouched), -1 when no
 *  reader is there or it went away during the reply (the device is closed;
 *  the next call looks for the same reader again). */
RFID_EXPORT int hidReadData(int device, int count, unsigned char *buffer);

/** Settings of the library and the virtual reader, for programs, tests and
 *  tools. Returns 0 when the setting was taken, -1 when the key is unknown or
 *  the value does not fit it.
 *  Library keys: "reader" ("hid" or "virtual": the backend of device 0),
 *  "device" (a reader id from rfidReaderList: the reader of device 0; a
 *  "virtual:N" id chooses the virtual backend), "trace" (a trace file, "" for
 *  none), "remember" ("VVVV:PPPP": searched from now on and added to the
 *  user's readers file, "readers_file"; -1 when it is not an id or the file
 *  cannot be written, the ids searched all the same), "save" (writes the
 *  virtual readers' state file now; -1 when it, or anything the library was
 *  to write in this run, the trace among them, could not be written).
 *  Virtual reader keys: see docs/virtual-readers.md ("fault", "delay_us",
 *  "reset", "readers", "state", "state_defer", "state_wait_ms", ...). */
RFID_EXPORT int rfidReaderControl(const char *key, const char *value);

/** One reader as rfidReaderList gives it. Texts are UTF-8 and NUL-ended,
 *  cut to their room. */
struct rfid_reader_info {
    /* Stable id: "usb:<bus>-<port path>" for a HID reader (the USB port,
     * which does not change across reboots, unlike the hidraw number; a HID
     * interface other than the first adds ":<config>.<interface>"),
     * "hid:<path>" for one without a USB port, or "virtual:N". */
    char id[64];
    /* The hidapi path (the /dev/hidrawN node on Linux); "" for a virtual
     * reader. */
    char path[256];
    unsigned short vendor_id;
    unsigned short product_id;
    char serial[128];
    char manufacturer[128];
    char product[128];
};

/** Lists the readers: every attached HID device with one of the reader's USB
 *  ids (the default 1209:0001, RFID_HID_VID/RFID_HID_PID, and the ids of the
 *  settings files), one entry per device however many usages it has, then the
 *  virtual readers. A device whose report descriptor shows no command
 *  interface (no vendor-defined output and input report: the reader's
 *  keyboard interface, say) is left out; rfidSkippedList gives those. Fills at most max entries of
 * readers (readers may be null when max is 0). Returns the number of readers found, which may be
 * more than max; -1 when the HID layer cannot be started (the virtual readers are then not listed
 *  either). */
RFID_EXPORT int rfidReaderList(struct rfid_reader_info *readers, int max);

/** Lists every HID device present, whatever its ids (for finding a reader's
 *  ids). Same contract as rfidReaderList; ids are "hid:<path>". */
RFID_EXPORT int rfidHidDeviceList(struct rfid_reader_info *devices, int max);

/** The HID devices with one of the reader's USB ids that rfidReaderList
 *  leaves out because their report descriptor shows no command interface.
 *  Same contract as rfidReaderList. */
RFID_EXPORT int rfidSkippedList(struct rfid_reader_info *devices, int max);

/** Readers whose ids the library does not know: HID devices with other USB
 *  ids whose report descriptor has a vendor-defined usage page (0xFF00 and
 *  up) with both an input and an output report. Nothing is opened to find
 *  them. To use one, rfidReaderControl("remember", "VVVV:PPPP") with its ids,
 *  then "device" with its id. Same contract as rfidReaderList. */
RFID_EXPORT int rfidCandidateList(struct rfid_reader_info *candidates, int max);

/* What a report descriptor makes of a HID device (rfid_hid_layout.kind). */
#define RFID_HID_COMMAND                                                                           \
    0 /* vendor-defined output and input reports: a reader's command interface */
#define RFID_HID_NOT_COMMAND 1 /* none: a keyboard interface, say; not used as a reader */
#define RFID_HID_UNKNOWN 2 /* the descriptor cannot be read or parsed: 64-byte reports assumed */

/** How the library exchanges frames with a HID device: the sizes of its
 *  reports and their IDs, from its report descriptor. */
struct rfid_hid_layout {
    int kind;         /* RFID_HID_* */
    int keyboard;     /* 1 when the descriptor has a keyboard or keypad collection */
    int output_bytes; /* an output report, its ID not counted */
    int input_bytes;  /* an input report, its ID not counted */
    int output_id;    /* 0: the reports carry no ID */
    int input_id;
    char detail[160]; /* one line: the layout, why it is no command interface, or what is
                         wrong with the descriptor (UTF-8, NUL-ended) */
};

/** The layout of the HID device at path (a path of rfidHidDeviceList), read
 *  from its report descriptor in sysfs; nothing is opened. Returns 0, or -1
 *  when path or layout is null. */
RFID_EXPORT int rfidHidDeviceLayout(const char *path, struct rfid_hid_layout *layout);

/** A device number (1 or more) for the reader with this id, for
 *  hidWriteData/hidReadData from any thread. Nothing is opened yet: the
 *  first write opens the reader. The same id gives the same number.
 *  Returns -1 for an id that names no reader the library can serve. */
RFID_EXPORT int rfidReaderOpen(const char *id);

/** Waits until the card in the field of a PC/SC reader may have changed
 *  (a card put on or taken away), without a command to the reader: the
 *  reader's service says so. device: as for hidWriteData; timeout_ms: -1 to
 *  wait without end. Returns 1 when something changed (or the reader or
 *  its service went away: a command then says what), 0 when the time was up
 *  or rfidReaderWaitCancel ended the wait, -1 when the reader cannot tell
 *  (a HID or virtual reader: the caller polls it). */
RFID_EXPORT int rfidReaderWaitCard(int device, int timeout_ms);

/** Ends the waits of rfidReaderWaitCard now and every later one at once,
 *  from any thread (not from a signal handler). Returns 0. */
RFID_EXPORT int rfidReaderWaitCancel(void);

/** Closes the reader behind a device number from rfidReaderOpen (or device
 *  0's present reader); the number stays valid and reopens on the next
 *  write. Returns 0, or -1 for an unknown number. */
RFID_EXPORT int rfidReaderClose(int device);

/* What rfidReaderError returns. */
#define RFID_ERROR_NONE 0         /* the last call went well */
#define RFID_ERROR_NO_READER 1    /* no reader with the reader's ids is attached */
#define RFID_ERROR_OPEN_FAILED 2  /* attached, but it cannot be opened (permission) */
#define RFID_ERROR_DISCONNECTED 3 /* it went away during a write or a reply */
#define RFID_ERROR_IO 4           /* a write failed otherwise, or took only part of the frame */

/** Why the last call on a device failed: one of the RFID_ERROR_* codes. When
 *  text is not null, the details go into it (NUL-ended, cut to size): for
 *  RFID_ERROR_OPEN_FAILED "<path>: <the reason>", e.g.
 *  "/dev/hidraw3: Permission denied". After a read whose reply refuses a
 *  command the reader lacks (a PC/SC reader's), the code is
 *  RFID_ERROR_NONE and text names the limit, e.g. "this reader does not do
 *  ISO 15693 AFI writes"; otherwise text is "" with RFID_ERROR_NONE.
 *  Returns -1 for an unknown device. */
RFID_EXPORT int rfidReaderError(int device, char *text, int size);

/** Reads a fact of the library into buffer (NUL-ended, cut to size; buffer
 *  may be null when size is 0). Keys: "hidapi_version" (e.g. "0.13.1"),
 *  "reader" (the backend of device 0), "device" (the id of device 0's
 *  reader, "" before one is found), "ids" (the USB ids searched, "1209:0001
 *  ..."), "settings_files" (the files read for further ids, one per line),
 *  "readers_file" (of them the user's, ~/.config/rfid/readers; "" when
 *  there is no home folder), "settings_errors" (the settings of the
 *  environment, RFID_VIRTUAL, RFID_READER, RFID_READER_DEVICE, that were not
 *  taken, one per line as said on standard error; "" when all were).
 *  Returns the length of the whole text, -1 for an unknown key. */
RFID_EXPORT int rfidReaderQuery(const char *key, char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
