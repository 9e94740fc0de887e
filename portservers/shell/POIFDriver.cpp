/*
 * Wraps the callback object's IDispatch. Bind takes the pointer and looks up a dispatch id for
 * each selected back-call name. Each PO wrapper then clears the last error and, if its id is
 * resolved and a pointer is held, invokes that id and records the outcome as an error class and
 * code. Before Bind succeeds, and after ReleaseDispatch, every wrapper returns with no error
 * recorded.
 */
#include "portservers/shell/POIFDriver.h"

#include "platform/com/Variant.h"

using portshell::BackCallName;

portshell::BackCallNameBinding CPOIFDriver::Bind(IDispatch* poif, int32_t mask) {
    // Ids from an earlier binding are cleared first, so a failed Bind leaves no name resolved.
    ids_ = {};
    poif_.Attach(poif);
    const portshell::BackCallNameBinding binding =
        portshell::BindBackCallNames(mask, [this](const wchar_t* name) -> std::optional<int32_t> {
            // The names are looked up in the system default locale, as the service side does.
            const std::optional<DISPID> id = poif_.IdOf(name);
            // A name the object does not know yields no id, rather than a failure.
            if (!id) return std::nullopt;
            return static_cast<int32_t>(*id);
        });
    if (!binding.bound) {
        poif_.Release();
        return binding;
    }
    ids_ = binding.ids;
    return binding;
}

void CPOIFDriver::ReleaseDispatch() {
    poif_.Release();
    ids_ = {};
}

void CPOIFDriver::ClearError() {
    errorClass_ = kNoError;
    errorCode_ = 0;
}

// Wrappers call this only after checking the id, so `*ids_[name]` holds a value. errorCode_ is
// written only for OLE and dispatch outcomes; for any other kind it keeps the zero that ClearError
// set.
void CPOIFDriver::Call(BackCallName name, const std::vector<VARIANT>& args) {
    const platform::CallOutcome outcome =
        poif_.InvokeCaught(static_cast<DISPID>(*ids_[name]), DISPATCH_METHOD, args, nullptr);
    errorClass_ = outcome.kind;
    if (outcome.kind == platform::CallOutcome::kOle) errorCode_ = static_cast<int32_t>(outcome.result);
    if (outcome.kind == platform::CallOutcome::kDispatch) errorCode_ = outcome.exceptionCode;
}

void CPOIFDriver::POData(int32_t first, int32_t unit, int32_t count, const uint8_t* bytes) {
    ClearError();
    if (!ids_[portshell::kPOData] || !poif_) return;
    // A negative count sends an empty array, while `count` itself is still passed unchanged as the
    // third argument: count -5 gives length 0.
    const size_t length = count > 0 ? static_cast<size_t>(count) : 0;
    platform::UniqueVariant array = platform::UniqueVariant::FromBytes(bytes, length);
    // Any result other than a byte array is treated as an allocation failure: kMemoryError is
    // recorded and no call is made.
    if (array.Type() != (VT_ARRAY | VT_UI1)) {
        errorClass_ = kMemoryError;
        return;
    }
    Call(portshell::kPOData,
         {platform::ByValue(first), platform::ByValue(unit), platform::ByValue(count), *array.Get()});
}

void CPOIFDriver::PODirectIO(int32_t number, long* data, BSTR* text) {
    ClearError();
    if (!ids_[portshell::kPODirectIO] || !poif_) return;
    Call(portshell::kPODirectIO, {platform::ByValue(number), platform::ByRef(data), platform::ByRef(text)});
}

void CPOIFDriver::POError(int32_t result, int32_t extended, int32_t locus, long* response) {
    ClearError();
    if (!ids_[portshell::kPOError] || !poif_) return;
    Call(portshell::kPOError, {platform::ByValue(result), platform::ByValue(extended),
                               platform::ByValue(locus), platform::ByRef(response)});
}

void CPOIFDriver::POOutputComplete(int32_t outputId) {
    ClearError();
    if (!ids_[portshell::kPOOutputComplete] || !poif_) return;
    Call(portshell::kPOOutputComplete, {platform::ByValue(outputId)});
}

void CPOIFDriver::POStatusUpdate(int32_t status) {
    ClearError();
    if (!ids_[portshell::kPOStatusUpdate] || !poif_) return;
    Call(portshell::kPOStatusUpdate, {platform::ByValue(status)});
}
