/*
 * Builds and hands out a line's per-port named objects. Create fills local vectors entry by entry
 * and moves them into the members only when every entry succeeded, so a failed Create leaves the
 * object closed. Event and Value tell the kinds apart by whether the entry has a mapped view.
 */
#include "portservers/line/LineNamedObjects.h"

#include "portservers/shell/core/PortNames.h"

namespace portline {

bool LineNamedObjects::Create(const std::string& port, const NamedObjectSpec* specs, size_t count) {
    // Closing first means a repeated Create never keeps the objects of an earlier port.
    Close();
    std::vector<platform::UniqueHandle> handles(count);
    std::vector<platform::MappedView> views(count);
    const std::string objectPort = portshell::PortObjectName(port);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = specs[i].prefix + objectPort;
        if (specs[i].kind == NamedKind::kEvent) {
            handles[i].Reset(::CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
        } else {
            handles[i].Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(LONG), name.c_str()));
            if (handles[i].Valid())
                views[i].Reset(::MapViewOfFile(handles[i].Get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
            if (!views[i].Valid()) return false;
        }
        if (!handles[i].Valid()) return false;
    }
    handles_ = std::move(handles);
    views_ = std::move(views);
    return true;
}

void LineNamedObjects::Close() {
    views_.clear();
    handles_.clear();
}

HANDLE LineNamedObjects::Event(size_t index) const {
    // Entries with a mapped view are mappings, so they give null here.
    if (index >= handles_.size() || views_[index].Valid()) return nullptr;
    return handles_[index].Get();
}

volatile LONG& LineNamedObjects::Value(size_t index) {
    if (index >= views_.size() || !views_[index].Valid()) return unmapped_;
    return *static_cast<volatile LONG*>(views_[index].Get());
}

}  // namespace portline
