/*
 * Turns each port-server callback into an event record and appends it to the owner's port-server
 * queue. The dispatch table maps the names and ids 1 to 7 the port server calls onto these
 * methods. Values behind by-reference arguments are copied into the record at call time. A call
 * made while no queue is set still builds its record before it is discarded.
 */
#include "framework/portclient/DllFromPO.h"

#include <algorithm>

#include "platform/com/Variant.h"
#include "platform/win32/Strings.h"

// The function-local static is built on the first call and shared by every instance.
const platform::DispatchTable<CDllFromPO>& CDllFromPO::Dispatch() {
    using C = CDllFromPO;
    // The port servers resolve these names; the identifiers are the positions 1 to 7.
    static const platform::DispatchTable<C> table{
        platform::DispProperty<C>(L"ServiceObjectVersion", &C::GetServiceObjectVersion,
                                  &C::SetServiceObjectVersion, 1),
        platform::DispMethod<C>(L"POData", &C::POData, 2),
        platform::DispMethod<C>(L"PODirectIO", &C::PODirectIO, 3),
        platform::DispMethod<C>(L"POError", &C::POError, 4),
        platform::DispMethod<C>(L"POOutputComplete", &C::POOutputComplete, 5),
        platform::DispMethod<C>(L"POStatusUpdate", &C::POStatusUpdate, 6),
        platform::DispMethod<C>(L"POProcessID", &C::POProcessID, 7),
    };
    return table;
}

void CDllFromPO::Queue(std::unique_ptr<CEventRecord> record) {
    if (queue_ != nullptr) queue_->Push(std::move(record));
}

void CDllFromPO::POData(long value, long unit, long length, const VARIANT& data) {
    // Never more than the array holds, whatever length says; a negative length copies nothing.
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
    auto bytes = platform::BytesFromVariant(data, wanted);
    if (!bytes) return;  // not an array of bytes: the message is lost, as the port server expects
    auto record = std::make_unique<CPODataRecord>();
    record->value = value;
    record->unit = unit;
    record->bytes = std::move(*bytes);
    // The epoch is read at the callback rather than when the thread takes the record. With no
    // queue it stays 0, and the record is dropped anyway.
    if (queue_ != nullptr) record->epoch = queue_->DataEpoch();
    Queue(std::move(record));
}

void CDllFromPO::PODirectIO(long eventNumber, long* data, BSTR* text) {
    auto record = std::make_unique<CDirectIOEventRecord>();
    record->value = eventNumber;
    // The data value is copied here, and the text is converted by AnsiFromBstr into a string the
    // record owns.
    record->data = *data;
    record->text = platform::AnsiFromBstr(*text);
    Queue(std::move(record));
}

void CDllFromPO::POError(long resultCode, long resultCodeExtended, long errorLocus, long* errorResponse) {
    auto record = std::make_unique<CErrorEventRecord>();
    record->value = resultCode;
    record->extended = resultCodeExtended;
    record->locus = errorLocus;
    // The port server's proposed ErrorResponse becomes the record's starting response.
    record->response = *errorResponse;
    Queue(std::move(record));
}

void CDllFromPO::POOutputComplete(long outputId) {
    auto record = std::make_unique<COutputCompleteEventRecord>();
    record->value = outputId;
    Queue(std::move(record));
}

void CDllFromPO::POStatusUpdate(long status) {
    auto record = std::make_unique<CStatusUpdateEventRecord>();
    record->value = status;
    Queue(std::move(record));
}

long CDllFromPO::POProcessID() {
    return static_cast<long>(::CoGetCurrentProcess());
}
