/*
 * Writes the demo's transcript to one stream and keeps its verdict. Announce prints and stores the
 * numbered list. BeginStep closes the previous step and checks the new title against that list.
 * The line writers pad the label to kWhoWidth and mark each line's kind, and Expect flags the open
 * step as failed. EndStep files a failed step's title in failed_, and Finish turns steps_, failed_
 * and the announced count into the closing lines and the exit code.
 */
#include "demo/core/Transcript.h"

#include <cstdio>

#include "demo/core/CodeNames.h"

namespace demo {

void Transcript::Announce(const std::vector<std::string>& titles) {
    announced_ = titles;
    // For 10 titles the width is 2, so "9" gets 2 + 2 - 1 = 3 spaces ("   9.") and "10" gets 2 ("
    // 10."), lining up the dots.
    const size_t width = std::to_string(titles.size()).size();  // the numbers right-aligned
    for (size_t i = 0; i < titles.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        out_ << std::string(2 + width - number.size(), ' ') << number << ". " << titles[i] << '\n';
    }
}

void Transcript::BeginStep(const std::string& title) {
    // The previous step's verdict is recorded before stepFailed_ is reset below; otherwise a
    // failure would carry into or vanish from the wrong step.
    EndStep();
    step_ = title;
    stepOpen_ = true;
    stepFailed_ = false;
    ++steps_;
    out_ << "\n== " << steps_ << ". " << title << '\n';
    // With no list announced, any title is accepted.
    if (announced_.empty()) return;
    // steps_ is already incremented, so step n is compared with announced_[n - 1]; `listed` guards
    // that index, and the message reads it only when listed. With 2 announced, a third step fails
    // with "the list announced 2 steps".
    const bool listed = steps_ <= announced_.size();
    Expect(listed && announced_[steps_ - 1] == title,
           listed
               ? "the list announced step " + std::to_string(steps_) + " as " + Quoted(announced_[steps_ - 1])
               : "the list announced " + std::to_string(announced_.size()) + " steps");
}

void Transcript::Call(const std::string& who, const std::string& call, long result, long extended,
                      const std::string& deviceClass) {
    // The codes arrive as long but are shown as 32-bit values by ResultText.
    Line(who, '>',
         call + " -> " +
             ResultText(deviceClass, static_cast<int32_t>(result), static_cast<int32_t>(extended)));
}

void Transcript::Read(const std::string& who, const std::string& property, const std::string& value) {
    Line(who, '>', property + " is " + value);
}

void Transcript::Event(const std::string& who, const std::string& event) {
    Line(who, '<', event);
}

void Transcript::Happening(const std::string& who, const std::string& text) {
    Line(who, '*', text);
}

void Transcript::DeviceView(const std::string& who, const std::string& text) {
    Line(who, '|', text);
}

void Transcript::DeviceLines(const std::string& who, const std::string& text) {
    size_t start = 0;
    // "a\n\nb\n" gives the lines "a", "" and "b"; a final '\n' adds no empty line, because start
    // then equals the size.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        DeviceView(who, text.substr(start, end - start));
    }
    if (start < text.size()) DeviceView(who, text.substr(start));
}

bool Transcript::Expect(bool ok, const std::string& what) {
    // Only the flag is set here; EndStep reads it to decide the step's verdict.
    if (!ok) {
        out_ << "   FAILED: " << what << '\n';
        stepFailed_ = true;
    }
    return ok;
}

void Transcript::EndStep() {
    // A second call does nothing, so BeginStep and Finish may follow an explicit EndStep without
    // counting a step twice.
    if (!stepOpen_) return;
    stepOpen_ = false;
    if (stepFailed_) failed_.push_back(step_);
    out_ << "   " << (stepFailed_ ? "step failed" : "step passed") << '\n';
    // Flushed so each finished step's lines are out before the next step runs.
    out_.flush();
}

int Transcript::Finish() {
    EndStep();
    // With no list announced the size is 0, so this is true; more steps than announced also count,
    // since BeginStep already failed the extra ones.
    const bool allRan = steps_ >= announced_.size();
    out_ << '\n';
    if (steps_ == 0) {
        out_ << "demo: no step ran\n";
    } else if (failed_.empty() && allRan) {
        out_ << "demo: all " << steps_ << " steps passed\n";
    }
    if (steps_ != 0 && !allRan) {
        out_ << "demo: only " << steps_ << " of the " << announced_.size() << " steps announced ran\n";
    }
    if (!failed_.empty()) {
        out_ << "demo: " << failed_.size() << " of " << steps_ << " steps failed:";
        for (size_t i = 0; i < failed_.size(); ++i) out_ << (i == 0 ? " " : "; ") << failed_[i];
        out_ << '\n';
    }
    out_.flush();
    // Exit code 1 covers no step run, any failed step and announced steps left out.
    return steps_ != 0 && failed_.empty() && allRan ? 0 : 1;
}

void Transcript::Line(const std::string& who, char mark, const std::string& text) {
    std::string padded = who;
    // Shorter labels are padded to the column; a longer one is printed whole and fails the step
    // below.
    if (padded.size() < kWhoWidth) padded.resize(kWhoWidth, ' ');
    out_ << "   " << padded << ' ' << mark << ' ' << text << '\n';
    Expect(who.size() <= kWhoWidth, Quoted(who) + " fits the column of labels");
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // A tab, for example, is not escaped by name and becomes "\x09" in the branch below.
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            // "\xHH" plus its terminating zero fits the 8 bytes.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (const uint8_t byte : bytes) {
        // {0x02, 0x09, 0xEF} becomes "02 09 EF": only bytes after the first get a leading space.
        // An empty vector gives "", and 4 chars hold " HH" plus the terminator.
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

}  // namespace demo
