// The standard headers that most files include, precompiled once per cross-built tree (see
// tallyra_precompile_windows_headers in cmake/Tallyra.cmake).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
