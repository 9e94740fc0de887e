// What the demo prints while it drives the devices: a heading for each step, one line per call
// with its result code, one per event received, what the simulated devices show and what happens
// to them, the checks that failed, and a closing line. It also keeps the verdict: the demo passes
// only when every step did what it should.
//
//   demo::Transcript transcript(std::cout);
//   transcript.Announce({"a cash drawer opened and closed"});
//   transcript.BeginStep("a cash drawer opened and closed");
//   transcript.Call("drawer 1", "OpenDrawer()", 0, 0);
//   transcript.Expect(opened, "DrawerOpened is 1 after OpenDrawer");
//   transcript.EndStep();
//   return transcript.Finish();  // the exit code
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace demo {

class Transcript {
  public:
    explicit Transcript(std::ostream& out) : out_(out) {}
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // The steps about to run, listed under the numbers BeginStep gives them. Once they are
    // announced, a step begun under another title than its number's, or a step left out, fails.
    void Announce(const std::vector<std::string>& titles);
    // Ends the step still open, if any, and starts the next.
    void BeginStep(const std::string& title);
    // The column of the labels: the longest label the demo uses fits it ("remote customer display").
    static constexpr size_t kWhoWidth = 23;

    // `who` is the device (or the simulated device) the line is about, at most kWhoWidth long: a
    // longer label fails the step. The result code and ResultCodeExtended are shown with their names
    // for a device of `deviceClass` (see CodeNames.h).
    void Call(const std::string& who, const std::string& call, long result, long extended,
              const std::string& deviceClass = {});
    // A property the application read, with its value as shown.
    void Read(const std::string& who, const std::string& property, const std::string& value);
    void Event(const std::string& who, const std::string& event);
    // What happens to a simulated device (a card swiped, the AC power failing).
    void Happening(const std::string& who, const std::string& text);
    // What a simulated device shows or received.
    void DeviceView(const std::string& who, const std::string& text);
    // The same, one line for each line of `text` (its lines ended by '\n', the last one may not be).
    void DeviceLines(const std::string& who, const std::string& text);
    // A check of the current step; a false one is printed and fails the step. Answers `ok`.
    bool Expect(bool ok, const std::string& what);
    void EndStep();
    // Ends the step still open and prints the closing line; the program's exit code: 0 only when
    // at least one step ran and every step passed.
    int Finish();

  private:
    void Line(const std::string& who, char mark, const std::string& text);

    std::ostream& out_;
    std::string step_;
    bool stepOpen_ = false;
    bool stepFailed_ = false;
    size_t steps_ = 0;
    std::vector<std::string> announced_;
    std::vector<std::string> failed_;
};

// `text` as a C string literal: quoted, with line ends, quotes and other control bytes escaped.
std::string Quoted(const std::string& text);
// Bytes as "02 09 01".
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace demo
