/*
 * Implements the event connection point and the COM enumerators it hands out. Advise stores each
 * sink's event-interface IDispatch under a cookie counted up from 1, Unadvise removes it by that
 * cookie, and Fire calls every stored sink in turn. EnumConnections and EnumerateConnectionPoints
 * copy their items into a SnapshotEnumerator. That enumerator walks its copy with its own position
 * and adds a reference to each pointer it hands out. Later Advise or Unadvise calls therefore do
 * not change an enumeration already under way.
 */
#include "platform/com/EventConnection.h"

#include <olectl.h>

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/ServerModule.h"

namespace platform {
namespace {

// An enumerator over a copy of the items taken when it was made, as COM enumerators are.
template <class Enum, class Out, class Items>
class SnapshotEnumerator final : public Enum {
  public:
    using Item = typename Items::Item;

    // The object starts with one reference, which the caller receives in *out; a failed nothrow
    // allocation answers E_OUTOFMEMORY.
    static HRESULT Create(std::vector<Item> items, size_t position, Enum** out) {
        if (out == nullptr) return E_POINTER;
        *out = new (std::nothrow) SnapshotEnumerator(std::move(items), position);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Items::Iid())) {
            *object = static_cast<Enum*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is atomic because references to a COM object may be taken and dropped on several
    // threads.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        // The destructor is private, so the last Release is the only way the enumerator is
        // deleted.
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override {
        // A null fetched is allowed only for a single-item request.
        if (out == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < items_.size()) Items::CopyOut(items_[position_++], &out[given++]);
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = items_.size() - position_;
        // Skip stops at the end: with three items at position 2, Skip(4) moves to 3 and answers
        // S_FALSE.
        position_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The clone gets its own copy of the items and continues from the current position.
    STDMETHODIMP Clone(Enum** out) override { return Create(items_, position_, out); }

  private:
    SnapshotEnumerator(std::vector<Item> items, size_t position)
        : items_(std::move(items)), position_(position) {}
    ~SnapshotEnumerator() = default;

    std::vector<Item> items_;
    size_t position_;
    std::atomic<ULONG> references_{1};
    ServerObjectCount count_;
};

struct ConnectionItems {
    using Item = std::pair<DWORD, ComPtr<IUnknown>>;
    static const IID& Iid() { return IID_IEnumConnections; }
    static void CopyOut(const Item& item, CONNECTDATA* out) {
        out->dwCookie = item.first;
        out->pUnk = item.second.Get();
        // The reference added here belongs to whoever called Next, who releases pUnk.
        out->pUnk->AddRef();
    }
};

struct PointItems {
    using Item = ComPtr<IConnectionPoint>;
    static const IID& Iid() { return IID_IEnumConnectionPoints; }
    static void CopyOut(const Item& item, IConnectionPoint** out) {
        *out = item.Get();
        (*out)->AddRef();
    }
};

}  // namespace

int EventConnectionPoint::Fire(DISPID id, const std::vector<VARIANT>& args) const {
    std::vector<ComPtr<IDispatch>> sinks;
    sinks.reserve(sinks_.size());
    // The sinks are copied first, so a handler that advises or unadvises changes sinks_ and not
    // the list being walked. The copied references also keep an unadvised sink alive until the
    // loop ends.
    for (const Sink& sink : sinks_) sinks.push_back(sink.dispatch);
    int taken = 0;
    for (const auto& sink : sinks) {
        // DISPPARAMS holds the arguments last first; each sink gets its own shallow copy, so one
        // that changes a by-value argument in place does not change what the next one sees.
        std::vector<VARIANT> lastFirst(args.rbegin(), args.rend());
        DISPPARAMS params{lastFirst.empty() ? nullptr : lastFirst.data(), nullptr,
                          static_cast<UINT>(lastFirst.size()), 0};
        // No result, exception info or argument error is asked for; a failing sink is only left
        // out of the count.
        if (SUCCEEDED(sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr))) {
            ++taken;
        }
    }
    return taken;
}

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = eventInterface_;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    *container = &owner_;
    // The container is returned with a reference the caller must release.
    owner_.AddRef();
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    ComPtr<IDispatch> dispatch;
    // A sink that does not support the event interface fails the query; a successful query that
    // yields a null pointer is treated the same.
    if (FAILED(sink->QueryInterface(eventInterface_, dispatch.ReceiveVoid())) || !dispatch) {
        return CONNECT_E_CANNOTCONNECT;
    }
    try {
        sinks_.push_back(Sink{nextCookie_, std::move(dispatch)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie) {
    for (auto sink = sinks_.begin(); sink != sinks_.end(); ++sink) {
        if (sink->cookie == cookie) {
            // Released after it left the list: its Release may call back into this point.
            ComPtr<IDispatch> leaving = std::move(sink->dispatch);
            sinks_.erase(sink);
            return S_OK;
        }
    }
    // An unknown cookie, or one already unadvised, answers CONNECT_E_NOCONNECTION.
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections == nullptr) return E_POINTER;
    *connections = nullptr;
    try {
        std::vector<ConnectionItems::Item> items;
        for (const Sink& sink : sinks_)
            items.emplace_back(sink.cookie, sink.dispatch.As<IUnknown>(IID_IUnknown));
        return SnapshotEnumerator<IEnumConnections, CONNECTDATA, ConnectionItems>::Create(std::move(items), 0,
                                                                                          connections);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT EnumerateConnectionPoints(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
        std::vector<PointItems::Item> items;
        // Each point is held in a ComPtr for the enumerator's lifetime.
        for (IConnectionPoint* point : points) items.emplace_back(point);
        return SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, PointItems>::Create(
            std::move(items), 0, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace platform
