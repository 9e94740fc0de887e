/* The keyboard double driver's control device, as its user-mode side and the driver both see it.
 * The driver answers IOCTL_KEYBOARD_SET_TYPEMATIC on \Device\KeyboardClass0 and queues each request
 * for a reader of the control device. Plain C: the driver includes it too. */
#ifndef TALLYRA_KEYBOARD_DOUBLE_IOCTL_H
#define TALLYRA_KEYBOARD_DOUBLE_IOCTL_H

/* The driver's service name and the control device's names. */
#define KBD_DOUBLE_SERVICE_NAME L"TallyraKbdDouble"
#define KBD_DOUBLE_CONTROL_DEVICE L"\\Device\\TallyraKbdDoubleControl"
#define KBD_DOUBLE_CONTROL_LINK L"\\DosDevices\\TallyraKbdDoubleControl"
#define KBD_DOUBLE_CONTROL_PATH L"\\\\.\\TallyraKbdDoubleControl"

/* One typematic request as the class device received it (KEYBOARD_TYPEMATIC_PARAMETERS). */
typedef struct KbdDoubleRequest {
    unsigned short unitId;
    unsigned short rate;
    unsigned short delay;
} KbdDoubleRequest;

#define KBD_DOUBLE_CTL(function) (((0x00000022) << 16) | ((function) << 2)) /* FILE_DEVICE_UNKNOWN, METHOD_BUFFERED, FILE_ANY_ACCESS */

/* Out: as many queued requests as fit, oldest first; pends while none is queued. A later read, a
 * wake or the reader's handle going ends a pending read with no requests. */
#define IOCTL_KBD_DOUBLE_READ KBD_DOUBLE_CTL(0x800)
/* Ends a pending read with no requests (the reader is stopping). */
#define IOCTL_KBD_DOUBLE_WAKE KBD_DOUBLE_CTL(0x801)
/* Drops every queued request and every refusal still to come. */
#define IOCTL_KBD_DOUBLE_RESET KBD_DOUBLE_CTL(0x802)
/* In: a 32-bit count: the class device refuses that many next typematic requests with a device
 * error (they are not queued). */
#define IOCTL_KBD_DOUBLE_REFUSE KBD_DOUBLE_CTL(0x803)

/* Requests kept for the reader; later ones are dropped while the queue is full. */
#define KBD_DOUBLE_QUEUE_CAPACITY 256

#endif
