// The port table of a port-server program: one line object per serial port, shared by every document
// that names that port, created for the first and deleted after the last.
//
//   portshell::PortTable<CRKbdComm> ports("RemoteKeyboardPort", PortNameComparison::kMultibyte,
//                                         [&] { return std::make_unique<CRKbdComm>(environment); });
//   CRKbdComm* line = ports.GetComm(port, initString, traceEnabled, traceTick);  // OpenService
//   ...
//   ports.ReleaseComm(line);  // after the last client left and the line was closed
//
// What the table needs of a line class:
//   void SetPortName(const std::string&);  const std::string& GetPortName() const;
//   void SetInitString(const std::string&);
//   void CreateDeviceSlots();
//   Trace& GetTrace();   // SetEnabled(bool), SetTick(bool), IsEnabled(),
//                        // OpenChannels(const char*, int, const char*, long* const[]),
//                        // CloseChannels(int, long* const[])  (CKvTrace)
//   long& TraceChannel();  // the line's one ("P") channel handle
//
// Portable on purpose: a program's real table holds its Windows line objects, the tests a double.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "portservers/shell/core/PortNames.h"

namespace portshell {

template <class Line>
class PortTable {
  public:
    using LineFactory = std::function<std::unique_ptr<Line>()>;

    PortTable(std::string programName, PortNameComparison comparison, LineFactory makeLine)
        : programName_(std::move(programName)), comparison_(comparison), makeLine_(std::move(makeLine)) {}
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;

    // The line of `port`, made when no line has it yet; null when none could be made (the table is
    // then unchanged). The line is not opened here. Its trace channel is opened when the line is
    // made, and by a later caller whose trace is on while the line's was off.
    Line* GetComm(const std::string& port, const std::string& initString, long traceEnabled, long traceTick) {
        const std::string traceName = LineTraceName(programName_, port);
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& line : lines_) {
            if (!SamePortName(line->GetPortName(), port, comparison_)) continue;
            if (!line->GetTrace().IsEnabled()) OpenTrace(*line, traceName, traceEnabled, traceTick);
            return line.get();
        }
        std::unique_ptr<Line> line;
        try {
            line = makeLine_();
            if (!line) return nullptr;
            line->SetPortName(port);
            line->SetInitString(initString);
            line->CreateDeviceSlots();
            lines_.reserve(lines_.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        OpenTrace(*line, traceName, traceEnabled, traceTick);
        lines_.push_back(std::move(line));
        return lines_.back().get();
    }

    // Closes the line's trace channel, deletes it and drops its entry; a line the table does not
    // hold is ignored.
    void ReleaseComm(Line* line) {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto entry = lines_.begin(); entry != lines_.end(); ++entry) {
            if (entry->get() != line) continue;
            long* const channels[] = {&line->TraceChannel()};
            line->GetTrace().CloseChannels(1, channels);
            lines_.erase(entry);
            return;
        }
    }

    size_t Size() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_.size();
    }

  private:
    static void OpenTrace(Line& line, const std::string& traceName, long traceEnabled, long traceTick) {
        line.GetTrace().SetEnabled(traceEnabled != 0);
        line.GetTrace().SetTick(traceTick != 0);
        long* const channels[] = {&line.TraceChannel()};
        line.GetTrace().OpenChannels(traceName.c_str(), 1, "P", channels);
    }

    const std::string programName_;
    const PortNameComparison comparison_;
    const LineFactory makeLine_;
    mutable std::mutex lock_;  // guards every walk and change of lines_
    std::vector<std::unique_ptr<Line>> lines_;
};

}  // namespace portshell
