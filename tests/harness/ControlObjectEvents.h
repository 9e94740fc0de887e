// The callback side of the stand-in control object: the methods a service object calls back
// (SOData, SODirectIO, SOError, SOOutputComplete, SOStatusUpdate), recorded in order. By-reference
// arguments are written back as a control object does: the values the application's handler set.
// A test can stand in for the application's handler (to close the device from inside an event, or
// to throw) and can hide callback names, as a control object that lacks them.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"

namespace harness {

struct RecordedEvent {
    enum class Kind { Data, DirectIO, Error, OutputComplete, StatusUpdate };
    Kind kind;
    long values[4] = {};  // the event's numeric arguments, in call order
    std::string text;     // SODirectIO's string, as received
};

class ControlObjectEvents : public platform::DispatchObject<ControlObjectEvents> {
  public:
    static const platform::DispatchTable<ControlObjectEvents>& Dispatch();

    // What the "application" answers through the by-reference arguments.
    void SetDirectIOReply(long data, std::string text);
    void SetErrorResponse(long response);

    // The application's handler: called on the control object's thread for every event, after it
    // is recorded and before the by-reference answers are written back (so a handler that closes
    // the device comes before the writes, as in a real application). It may throw.
    using Handler = std::function<void(const RecordedEvent& event)>;
    void SetHandler(Handler handler);

    // Names this control object does not know from now on (GetIDsOfNames fails for them).
    void HideName(const std::wstring& name);
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;

    std::vector<RecordedEvent> Events() const;
    // Waits until at least `count` events were recorded; false on time-out.
    bool WaitForEvents(size_t count, DWORD timeoutMs) const;

    // Control-object members.
    long ControlObjectVersion() { return 1008000; }
    long SOProcessID() { return static_cast<long>(::GetCurrentProcessId()); }
    void SOData(long status);
    void SODirectIO(long eventNumber, long* data, std::string* text);
    void SOError(long resultCode, long resultCodeExtended, long errorLocus, long* errorResponse);
    void SOOutputComplete(long outputId);
    void SOStatusUpdate(long data);

  private:
    void Record(RecordedEvent event);
    void RunHandler(const RecordedEvent& event);

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<RecordedEvent> events_;
    bool directIOReplySet_ = false;
    long directIOData_ = 0;
    std::string directIOText_;
    bool errorResponseSet_ = false;
    long errorResponse_ = 0;
    Handler handler_;
    std::set<std::wstring> hidden_;
};

}  // namespace harness
