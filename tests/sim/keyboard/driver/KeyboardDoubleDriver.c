/* A keyboard class device for the tests: \Device\KeyboardClass0 takes typematic requests as the
 * system's keyboard class driver does and queues each one, in order, for the test side to read on
 * the control device. Nothing reaches a real keyboard. */
#include <ntddk.h>
#include <ntddkbd.h>

#include "KeyboardDoubleIoctl.h"

typedef struct DoubleState {
    KSPIN_LOCK lock;
    KbdDoubleRequest queue[KBD_DOUBLE_QUEUE_CAPACITY];
    ULONG head;  /* oldest queued request */
    ULONG count;
    ULONG refusals;
    PIRP pendingRead;
    PDEVICE_OBJECT classDevice;
    PDEVICE_OBJECT controlDevice;
    BOOLEAN linked;
} DoubleState;

/* Both devices' extension: the state lives in the control device's. */
typedef struct DeviceExtension {
    DoubleState* state;
    BOOLEAN isControl;
} DeviceExtension;

static DoubleState* StateOf(PDEVICE_OBJECT device) {
    return ((DeviceExtension*)device->DeviceExtension)->state;
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Moves queued requests into the read's buffer; the lock is held. Returns the bytes filled. */
static ULONG DrainInto(DoubleState* state, PIRP read) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(read);
    ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength / sizeof(KbdDoubleRequest);
    KbdDoubleRequest* out = (KbdDoubleRequest*)read->AssociatedIrp.SystemBuffer;
    ULONG n = 0;
    while (n < room && state->count > 0) {
        out[n++] = state->queue[state->head];
        state->head = (state->head + 1) % KBD_DOUBLE_QUEUE_CAPACITY;
        state->count--;
    }
    return n * (ULONG)sizeof(KbdDoubleRequest);
}

/* Takes the pending read out when `fileObject` is NULL or its own; the lock is held. */
static PIRP TakePendingRead(DoubleState* state, PFILE_OBJECT fileObject) {
    PIRP read = state->pendingRead;
    if (read && fileObject && IoGetCurrentIrpStackLocation(read)->FileObject != fileObject) return NULL;
    state->pendingRead = NULL;
    return read;
}

static NTSTATUS SetTypematic(DoubleState* state, PIRP irp, PIO_STACK_LOCATION stack) {
    const KEYBOARD_TYPEMATIC_PARAMETERS* in;
    KIRQL irql;
    PIRP read = NULL;
    ULONG filled = 0;
    NTSTATUS status = STATUS_SUCCESS;

    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(KEYBOARD_TYPEMATIC_PARAMETERS)) {
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    }
    in = (const KEYBOARD_TYPEMATIC_PARAMETERS*)irp->AssociatedIrp.SystemBuffer;
    KeAcquireSpinLock(&state->lock, &irql);
    if (state->refusals > 0) {
        state->refusals--;
        status = STATUS_IO_DEVICE_ERROR;
    } else if (state->count < KBD_DOUBLE_QUEUE_CAPACITY) {
        KbdDoubleRequest* slot = &state->queue[(state->head + state->count) % KBD_DOUBLE_QUEUE_CAPACITY];
        slot->unitId = in->UnitId;
        slot->rate = in->Rate;
        slot->delay = in->Delay;
        state->count++;
        read = TakePendingRead(state, NULL);
        if (read) filled = DrainInto(state, read);
    }
    KeReleaseSpinLock(&state->lock, irql);
    if (read) Complete(read, STATUS_SUCCESS, filled);
    return Complete(irp, status, 0);
}

static NTSTATUS Control(DoubleState* state, PIRP irp, PIO_STACK_LOCATION stack) {
    KIRQL irql;
    PIRP previous = NULL;
    ULONG filled = 0;

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KBD_DOUBLE_READ:
        if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(KbdDoubleRequest)) {
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        }
        KeAcquireSpinLock(&state->lock, &irql);
        if (state->count > 0) {
            filled = DrainInto(state, irp);
            KeReleaseSpinLock(&state->lock, irql);
            return Complete(irp, STATUS_SUCCESS, filled);
        }
        /* One reader at a time: a newer read ends the one left pending. */
        previous = TakePendingRead(state, NULL);
        IoMarkIrpPending(irp);
        state->pendingRead = irp;
        KeReleaseSpinLock(&state->lock, irql);
        if (previous) Complete(previous, STATUS_SUCCESS, 0);
        return STATUS_PENDING;
    case IOCTL_KBD_DOUBLE_WAKE:
        KeAcquireSpinLock(&state->lock, &irql);
        previous = TakePendingRead(state, NULL);
        KeReleaseSpinLock(&state->lock, irql);
        if (previous) Complete(previous, STATUS_SUCCESS, 0);
        return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_KBD_DOUBLE_RESET:
        KeAcquireSpinLock(&state->lock, &irql);
        state->head = 0;
        state->count = 0;
        state->refusals = 0;
        KeReleaseSpinLock(&state->lock, irql);
        return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_KBD_DOUBLE_REFUSE:
        if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        }
        KeAcquireSpinLock(&state->lock, &irql);
        state->refusals = *(const ULONG*)irp->AssociatedIrp.SystemBuffer;
        KeReleaseSpinLock(&state->lock, irql);
        return Complete(irp, STATUS_SUCCESS, 0);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

static NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    DeviceExtension* extension = (DeviceExtension*)device->DeviceExtension;
    if (extension->isControl) return Control(extension->state, irp, stack);
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_KEYBOARD_SET_TYPEMATIC) {
        return SetTypematic(extension->state, irp, stack);
    }
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static NTSTATUS NTAPI DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

/* A reader's handle going ends its pending read. */
static NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
    DoubleState* state = StateOf(device);
    KIRQL irql;
    PIRP read;
    KeAcquireSpinLock(&state->lock, &irql);
    read = TakePendingRead(state, IoGetCurrentIrpStackLocation(irp)->FileObject);
    KeReleaseSpinLock(&state->lock, irql);
    if (read) Complete(read, STATUS_CANCELLED, 0);
    return Complete(irp, STATUS_SUCCESS, 0);
}

static void Teardown(DoubleState* state) {
    UNICODE_STRING link;
    PDEVICE_OBJECT control = state->controlDevice;
    if (state->linked) {
        RtlInitUnicodeString(&link, KBD_DOUBLE_CONTROL_LINK);
        IoDeleteSymbolicLink(&link);
    }
    if (state->classDevice) IoDeleteDevice(state->classDevice);
    IoDeleteDevice(control); /* holds the state: last */
}

static void NTAPI DriverUnload(PDRIVER_OBJECT driver) {
    DoubleState* state = StateOf(driver->DeviceObject);
    KIRQL irql;
    PIRP read;
    KeAcquireSpinLock(&state->lock, &irql);
    read = TakePendingRead(state, NULL);
    KeReleaseSpinLock(&state->lock, irql);
    if (read) Complete(read, STATUS_CANCELLED, 0);
    Teardown(state);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    UNICODE_STRING name;
    UNICODE_STRING link;
    PDEVICE_OBJECT control = NULL;
    PDEVICE_OBJECT keyboard = NULL;
    DoubleState* state;
    DeviceExtension* extension;
    NTSTATUS status;
    (void)registryPath;

    RtlInitUnicodeString(&name, KBD_DOUBLE_CONTROL_DEVICE);
    status = IoCreateDevice(driver, sizeof(DeviceExtension) + sizeof(DoubleState), &name, FILE_DEVICE_UNKNOWN,
                            0, FALSE, &control);
    if (!NT_SUCCESS(status)) return status;
    extension = (DeviceExtension*)control->DeviceExtension;
    state = (DoubleState*)(extension + 1);
    RtlZeroMemory(state, sizeof *state);
    KeInitializeSpinLock(&state->lock);
    state->controlDevice = control;
    extension->state = state;
    extension->isControl = TRUE;

    RtlInitUnicodeString(&name, L"\\Device\\KeyboardClass0");
    status = IoCreateDevice(driver, sizeof(DeviceExtension), &name, FILE_DEVICE_KEYBOARD, 0, FALSE, &keyboard);
    if (!NT_SUCCESS(status)) {
        Teardown(state);
        return status;
    }
    state->classDevice = keyboard;
    extension = (DeviceExtension*)keyboard->DeviceExtension;
    extension->state = state;
    extension->isControl = FALSE;

    RtlInitUnicodeString(&link, KBD_DOUBLE_CONTROL_LINK);
    RtlInitUnicodeString(&name, KBD_DOUBLE_CONTROL_DEVICE);
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        Teardown(state);
        return status;
    }
    state->linked = TRUE;

    driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->DriverUnload = DriverUnload;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    keyboard->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
