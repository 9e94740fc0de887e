// The event queue and the window's hand-off, driven by an operation sequence on one thread (the
// worker's and the window's steps interleaved as the input chooses) against a model. DataCount is
// always the number of data records queued, taken or in flight and not yet delivered or dropped
// (records a detach released without delivery stay counted until the close resets it), and never
// negative; the record taken is the one the delivery rule picks; every hand-off outcome is the
// rule's; answers come back only while the record is still in flight.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "framework/events/core/DataCount.h"
#include "framework/events/core/EventHandOff.h"
#include "framework/events/core/EventQueue.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

struct QueuedKind {
    int32_t kind;
    int32_t id;  // kept in the record's value, to know which record came out
};

// The delivery rule as written down: the first record of a delivered kind, unless an input class
// holds a data or error record at or before it.
std::optional<size_t> ModelPick(const std::deque<QueuedKind>& queued, const DeliveryRule& rule, bool dataEventEnabled) {
    for (size_t i = 0; i < queued.size(); ++i) {
        const int32_t kind = queued[i].kind;
        if (rule.holdsInput && !dataEventEnabled && (kind == kEventData || kind == kEventError)) return std::nullopt;
        if (kind >= 0 && kind <= 30 && ((static_cast<uint32_t>(rule.kinds) >> kind) & 1u) != 0) return i;
    }
    return std::nullopt;
}

std::unique_ptr<CEventRecord> MakeRecord(int32_t kind, int32_t id, bool portServerData) {
    std::unique_ptr<CEventRecord> record;
    switch (kind) {
        case kEventData:
            if (portServerData) {
                record = std::make_unique<CPODataRecord>();
            } else {
                record = std::make_unique<CDataEventRecord>();
            }
            break;
        case kEventDirectIO:
            record = std::make_unique<CDirectIOEventRecord>();
            break;
        case kEventError:
            record = std::make_unique<CErrorEventRecord>();
            break;
        case kEventOutputComplete:
            record = std::make_unique<COutputCompleteEventRecord>();
            break;
        default:
            // A kind no class should queue; the rules must still pass it over safely.
            record = std::make_unique<CStatusUpdateEventRecord>();
            break;
    }
    record->kind = kind;
    record->value = id;
    return record;
}

class DeliveryRun {
  public:
    explicit DeliveryRun(FuzzedDataProvider& input) : input_(input), rule_(ReadRule(input)), queue_(handOff_.DataCount(), rule_) {}

    ~DeliveryRun() {
        // The record in flight is the worker's; it must be released before it is deleted.
        handOff_.Detach();
    }

    void Step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 11)) {
            case 0:
            case 1:
                Push();
                break;
            case 2:
                Take();
                break;
            case 3:
                Submit();
                break;
            case 4:
                Handle();
                break;
            case 5:
                Withdraw();
                break;
            case 6:
                AttachOrDetach();
                break;
            case 7:
                SwitchDelivery();
                break;
            case 8:
                ChangeGate();
                break;
            case 9:
                Clear();
                break;
            case 10:
                RemoveKinds();
                break;
            default:
                Close();
                break;
        }
        Check();
    }

  private:
    static DeliveryRule ReadRule(FuzzedDataProvider& input) {
        DeliveryRule rule;
        if (input.ConsumeBool()) rule.kinds = input.ConsumeIntegral<int32_t>();
        rule.holdsInput = input.ConsumeBool();
        return rule;
    }

    void Push() {
        const int32_t kind = input_.PickValueInArray<int32_t>({1, 1, 2, 3, 4, 5, 0, 6, 30, 31, 32, -1, INT32_MIN});
        const int32_t id = nextId_++;
        queue_.Push(MakeRecord(kind, id, input_.ConsumeBool()));
        queued_.push_back({kind, id});
        if (kind == kEventData) ++counted_;
    }

    void Take() {
        if (inHand_) return;  // one worker, one record at a time
        const DeliveryGate gate = queue_.Gate();
        const std::optional<size_t> expected = gate.Open() ? ModelPick(queued_, rule_, gate.dataEventEnabled) : std::nullopt;
        inHand_ = queue_.TakeDeliverable();
        Require(inHand_ != nullptr == expected.has_value(), "a record comes out exactly when the rule picks one");
        if (!inHand_) return;
        const QueuedKind picked = queued_[*expected];
        Require(inHand_->value == picked.id && inHand_->kind == picked.kind, "the record taken is the one the rule picks");
        queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(*expected));
    }

    void Submit() {
        if (!inHand_ || ticket_) return;  // Submit would wait for the record in flight
        const std::optional<CEventHandOff::Ticket> ticket = handOff_.Submit(*inHand_);
        Require(ticket.has_value() == (attached_ && deliveryOn_), "a record goes in flight only to an open window");
        if (ticket) {
            ticket_ = ticket;
            return;
        }
        Drop();
    }

    void Handle() {
        const bool current = ticket_.has_value() && input_.ConsumeBool();
        const CEventHandOff::Ticket ticket = current ? *ticket_ : input_.ConsumeIntegral<CEventHandOff::Ticket>();
        const bool inFlight = ticket_.has_value() && ticket == *ticket_;
        const bool passes = inFlight && deliveryOn_ && inHand_->kind >= 1 && inHand_->kind <= 5 &&
                            ((mask_ >> inHand_->kind) & 1) != 0;
        const int reentry = input_.ConsumeIntegralInRange<int>(0, 3);
        const int32_t answer = input_.ConsumeIntegral<int32_t>();
        bool called = false;
        const CEventHandOff::Outcome outcome = handOff_.Handle(ticket, [&](EventArgs& args) {
            called = true;
            delivering_ = true;
            Require(args.kind == inHand_->kind && args.value == inHand_->value, "the control object sees the record");
            if (args.kind == kEventData) {
                --counted_;
                Require(args.dataCount == handOff_.DataCount().Get() && args.dataCount == counted_,
                        "a data event carries DataCount after its own decrement");
            }
            args.data = answer;
            args.response = answer;
            Reenter(reentry);
        });
        delivering_ = false;
        if (!inFlight) {
            Require(outcome == CEventHandOff::Outcome::Stale && !called, "a ticket not in flight is stale");
            return;
        }
        Require(outcome == (passes ? CEventHandOff::Outcome::Delivered : CEventHandOff::Outcome::Dropped) &&
                    called == passes,
                "a record in flight is delivered when delivery is on and the mask has its kind");
        if (!passes) {
            Drop();
            return;
        }
        // The answers come back unless the handler detached the window.
        if (reentry != 1) {
            if (auto* directIO = dynamic_cast<CDirectIOEventRecord*>(inHand_.get())) {
                Require(directIO->data == answer, "a DirectIO answer comes back");
            }
            if (auto* error = dynamic_cast<CErrorEventRecord*>(inHand_.get())) {
                Require(error->response == answer, "an error response comes back");
            }
        }
        Settled();
    }

    // What a control object's handler may do on the window's own thread.
    void Reenter(int reentry) {
        switch (reentry) {
            case 1:
                Detach();
                break;
            case 2:
                Require(handOff_.DisableDelivery() == 0, "the delivering thread itself can switch delivery off");
                deliveryOn_ = false;
                break;
            case 3:
                Push();
                break;
            default:
                break;
        }
    }

    void Withdraw() {
        const bool current = ticket_.has_value() && input_.ConsumeBool();
        const CEventHandOff::Ticket ticket = current ? *ticket_ : input_.ConsumeIntegral<CEventHandOff::Ticket>();
        handOff_.Withdraw(ticket);
        if (ticket_ && ticket == *ticket_) Drop();
    }

    void AttachOrDetach() {
        if (input_.ConsumeBool()) {
            const int32_t mask = input_.ConsumeIntegral<int32_t>();
            Require(handOff_.Attach(mask) == !attached_, "a window attaches once");
            if (!attached_) {
                attached_ = true;
                mask_ = mask;
            }
            return;
        }
        Detach();
    }

    void Detach() {
        Require(handOff_.Detach() == attached_, "a detach answers whether it was attached");
        attached_ = false;
        deliveryOn_ = false;
        mask_ = 0;
        if (!ticket_) return;
        // Released without the drop rule: still counted until the close resets DataCount (unless
        // its handler is running, which has counted it down already).
        if (inHand_->kind == kEventData && !delivering_) ++released_;
        Settled();
    }

    void SwitchDelivery() {
        if (input_.ConsumeBool()) {
            handOff_.SwitchDeliveryOn();
            deliveryOn_ = true;
        } else {
            Require(handOff_.DisableDelivery() == 0, "nobody else is delivering");
            deliveryOn_ = false;
        }
    }

    void ChangeGate() {
        const uint8_t bits = input_.ConsumeIntegral<uint8_t>();
        queue_.ChangeGate([bits](DeliveryGate& gate) {
            gate.freezeEvents = bits & 1;
            gate.controlObjectFreeze = bits & 2;
            gate.transition = bits & 4;
            gate.enabled = !(bits & 8);
            gate.dataEventEnabled = bits & 16;
        });
    }

    void Clear() {
        Require(queue_.Clear() == queued_.size(), "a clear deletes every queued record");
        for (const QueuedKind& queued : queued_) {
            if (queued.kind == kEventData) --counted_;
        }
        queued_.clear();
    }

    void RemoveKinds() {
        const int32_t kinds = input_.PickValueInArray<int32_t>(
            {(1 << kEventData) | (1 << kEventError), -1, 0, input_.ConsumeIntegral<int32_t>()});
        size_t removed = 0;
        for (auto it = queued_.begin(); it != queued_.end();) {
            const bool named = it->kind >= 0 && it->kind <= 30 && ((static_cast<uint32_t>(kinds) >> it->kind) & 1u) != 0;
            if (!named) {
                ++it;
                continue;
            }
            if (it->kind == kEventData) --counted_;
            it = queued_.erase(it);
            ++removed;
        }
        Require(queue_.RemoveKinds(kinds) == removed, "only the named kinds are removed");
    }

    // Release or Close: the event thread has stopped (its record is gone), the window is detached,
    // the queue cleared and DataCount reset.
    void Close() {
        Detach();
        if (inHand_ && inHand_->kind == kEventData) --counted_;
        inHand_.reset();
        Clear();
        handOff_.DataCount().Reset();
        counted_ = 0;
        released_ = 0;
    }

    // The record in flight was dropped: a data record leaves DataCount; the worker deletes it.
    void Drop() {
        if (inHand_->kind == kEventData) --counted_;
        Settled();
    }

    void Settled() {
        ticket_.reset();
        inHand_.reset();
    }

    void Check() {
        int64_t data = released_;
        for (const QueuedKind& queued : queued_) data += queued.kind == kEventData;
        if (inHand_ && inHand_->kind == kEventData) ++data;
        Require(counted_ == data, "the model counts the data records not yet delivered or dropped");
        Require(handOff_.DataCount().Get() == data && data >= 0, "DataCount is the data records not yet delivered or dropped");
        Require(queue_.Size() == queued_.size(), "the queue holds what was pushed and not taken or removed");
        Require(handOff_.Pending() == (ticket_ ? 1 : 0), "one record pending while in flight");
        Require(handOff_.Attached() == attached_ && handOff_.DeliveryOn() == deliveryOn_, "the window's switches");
    }

    FuzzedDataProvider& input_;
    const DeliveryRule rule_;
    CEventHandOff handOff_;
    CEventQueue queue_;

    // The model.
    std::deque<QueuedKind> queued_;
    int64_t counted_ = 0;   // data records neither delivered nor dropped
    int64_t released_ = 0;  // data records a detach let go of
    bool attached_ = false;
    bool deliveryOn_ = false;
    int32_t mask_ = 0;
    int32_t nextId_ = 0;

    std::unique_ptr<CEventRecord> inHand_;  // taken by the worker; in flight while ticket_ is set
    std::optional<CEventHandOff::Ticket> ticket_;
    bool delivering_ = false;  // the control object's handler is running
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    DeliveryRun run(input);
    while (input.remaining_bytes() > 0) run.Step();
    return 0;
}
