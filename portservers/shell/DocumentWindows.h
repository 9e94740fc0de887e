// Where the documents of a port-server program get their windows. On a start by hand the main frame
// is the process's DocumentWindows: each document tells it when it is made and when it goes, and it
// keeps the document's child frame for that time. Started by COM the program has no frame and the
// documents tell nobody.
#pragma once

#include <oaidl.h>

#include <atomic>

namespace portshell {

class DocumentWindows {
  public:
    // The process's receiver; null when the program shows no windows. Documents are made and
    // released on the program's main thread, where the receiver lives.
    static DocumentWindows* Current() { return current_.load(); }

  protected:
    DocumentWindows() = default;
    ~DocumentWindows() = default;
    DocumentWindows(const DocumentWindows&) = delete;
    DocumentWindows& operator=(const DocumentWindows&) = delete;

    // While attached, this object receives every document made and gone.
    void Attach() { current_.store(this); }
    void Detach() {
        DocumentWindows* self = this;
        current_.compare_exchange_strong(self, nullptr);
    }

  private:
    friend class DocumentWindowTie;
    // `document` identifies the document; the receiver takes no reference to it here.
    virtual void DocumentMade(IDispatch* document) = 0;
    virtual void DocumentGone(IDispatch* document) = 0;

    static inline std::atomic<DocumentWindows*> current_{nullptr};
};

// A document's tie to its windows, embedded in the document: made with it, gone with it.
class DocumentWindowTie {
  public:
    explicit DocumentWindowTie(IDispatch* document) : document_(document) {
        if (DocumentWindows* windows = DocumentWindows::Current()) windows->DocumentMade(document_);
    }
    ~DocumentWindowTie() {
        if (DocumentWindows* windows = DocumentWindows::Current()) windows->DocumentGone(document_);
    }
    DocumentWindowTie(const DocumentWindowTie&) = delete;
    DocumentWindowTie& operator=(const DocumentWindowTie&) = delete;

  private:
    IDispatch* document_;
};

}  // namespace portshell
