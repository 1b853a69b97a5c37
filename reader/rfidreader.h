/* The reader library: the program's one way to a reader. Built as usb.so and
 * loaded at run time from the program's own folder.
 *
 * Backend: RFID_READER = "hid" (default, a USB HID reader through hidapi) or
 * "virtual" (a software reader with cards in its field).
 * RFID_READER_TRACE = file: every frame written and every reply read is
 * appended to it as one line, "HH:MM:SS.mmm > AA 00 01 83 82 BB" / "... < ...".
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
 *  device: 0; count: bytes in data (1 to 255); data: the frame.
 *  Returns the number of bytes written (count when the frame went out),
 *  fewer when the reader took only part, -1 when no reader is there. */
RFID_EXPORT int hidWriteData(int device, int count, const unsigned char *data);

/** Read the reader's reply to the last frame into buffer.
 *  device: 0; count: room in buffer (the program asks for 245).
 *  Returns the number of reply bytes placed at the start of buffer; 0 when
 *  the reader said nothing before the time-out (buffer untouched), -1 when no
 *  reader is there. */
RFID_EXPORT int hidReadData(int device, int count, unsigned char *buffer);

/** Settings of the library and the virtual reader, for tests and tools.
 *  Returns 0 when the setting was taken, -1 when the key is unknown or the
 *  value does not fit it. Keys: see README ("fault", "delay_us", "reset", ...). */
RFID_EXPORT int rfidReaderControl(const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif
