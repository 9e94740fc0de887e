// A control's saved fields as any stream may hold them: read as numbers and texts in the order the
// input's first byte chooses, nothing is read past the end, a damaged stream stays damaged, and
// what was read writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/PersistedFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t order = data[0];
    const uint8_t* fields = data + 1;
    const size_t length = size - 1;
    platform::PersistedFieldReader reader(fields, length);
    platform::PersistedFieldWriter echo;
    using Result = platform::PersistedFieldReader::Result;
    for (int i = 0; i < 64; ++i) {
        Result result;
        if ((order >> (i % 8)) & 1) {
            std::u16string text;
            result = reader.GetText(text);
            if (result == Result::kRead) echo.PutText(text);
        } else {
            int32_t number = 0;
            result = reader.GetNumber(number);
            if (result == Result::kRead) echo.PutNumber(number);
        }
        if (result == Result::kDamaged && !reader.Damaged()) std::abort();
        if (result != Result::kRead) break;
    }
    // The fields read are a prefix of the input, byte for byte.
    const auto& bytes = echo.Bytes();
    if (bytes.size() > length) std::abort();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != fields[i]) std::abort();
    }
    return 0;
}
