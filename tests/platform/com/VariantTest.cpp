// The byte-array helpers at the dispatch boundary: what a caller's array holds and how much of it
// may be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/com/Variant.h"

namespace {

using platform::UniqueVariant;

TEST(VariantBytesTest, CopyIntoTheCallersArrayNeverWritesPastIt) {
    const uint8_t zeros[4] = {};
    UniqueVariant array = UniqueVariant::FromBytes(zeros, 4);
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = array.Get();
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};

    EXPECT_EQ(platform::ByteArrayCapacity(byRef), 4u);
    EXPECT_FALSE(platform::CopyBytesIntoVariant(byRef, bytes, 5));
    EXPECT_EQ(platform::BytesFromVariant(*array.Get()), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(platform::CopyBytesIntoVariant(byRef, bytes, 3));
    EXPECT_EQ(platform::BytesFromVariant(*array.Get()), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_TRUE(platform::CopyBytesIntoVariant(*array.Get(), bytes, 4));
    EXPECT_EQ(platform::BytesFromVariant(*array.Get()), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Not a byte array: nothing is written.
    UniqueVariant number = UniqueVariant::FromLong(7);
    UniqueVariant empty;
    for (const VARIANT* other :
         {static_cast<const VARIANT*>(number.Get()), static_cast<const VARIANT*>(empty.Get())}) {
        EXPECT_FALSE(platform::ByteArrayCapacity(*other).has_value());
        EXPECT_FALSE(platform::CopyBytesIntoVariant(*other, bytes, 1));
    }
    // Two dimensions are not a byte string.
    SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
    UniqueVariant square;
    square.Get()->vt = VT_ARRAY | VT_UI1;
    square.Get()->parray = ::SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_FALSE(platform::ByteArrayCapacity(*square.Get()).has_value());
    EXPECT_FALSE(platform::CopyBytesIntoVariant(*square.Get(), bytes, 1));
}

}  // namespace
