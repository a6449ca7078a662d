// Image loading on the test backend: the temporary pictures, the JPEG decoder
// (pixels, sizes, stretching, broken files), offscreen surfaces and bitmaps.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "display/image_loading.h"
#include "display/surface_set.h"
#include "platform/resources.h"
#include "platform/test_backend.h"
#include "tests/temp_directory.h"

namespace {

using testbackend::Op;

// The channels sit at bits 16, 8 and 0 with a zero top byte, the same layout PixelAt returns, so
// these constants compare directly with surface pixels.
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t BLUE = 0x0000FF;

// A JPEG made with libjpeg's compressor: quality 100, no chroma subsampling,
// every pixel from colour(x, y) (0x00RRGGBB). colourSpace JCS_CMYK makes a
// four-component picture of the same layout.
std::vector<uint8_t> EncodeJpeg(int width, int height, const std::function<uint32_t(int, int)>& colour,
                                J_COLOR_SPACE colourSpace = JCS_RGB)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager goes in before jpeg_create_compress, because creation can already report
    // errors through it. The standard one exits the process on a fatal error, so a mistake in this
    // helper ends the test program.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the output itself and grows it as needed. buffer and
    // size are final only after jpeg_finish_compress, and the memory then belongs to the caller.
    jpeg_mem_dest(&info, &buffer, &size);
    const int components = colourSpace == JCS_CMYK ? 4 : 3;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = colourSpace;
    // jpeg_set_defaults picks the file's colour space from in_color_space and fills comp_info, so
    // it has to follow the input description and precede the quality and sampling changes.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // For RGB input the defaults store chroma at half resolution in both directions. Factors of 1
    // give every pixel its own chroma, so colours do not bleed across a block edge.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    // One row buffer is reused for every scanline. All height rows must be written, since
    // jpeg_finish_compress treats missing scanlines as a fatal error.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t value = colour(x, y);
            uint8_t* pixel = &row[static_cast<size_t>(x * components)];
            pixel[0] = static_cast<uint8_t>(value >> 16);
            pixel[1] = static_cast<uint8_t>(value >> 8);
            pixel[2] = static_cast<uint8_t>(value);
            // For CMYK the three colour bytes simply land in the first three components and the
            // fourth is 0. The result is a valid four-component file, not a faithful conversion of
            // the colour.
            if (components == 4) {
                pixel[3] = 0;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the buffer is freed. jpeg_destroy_compress does not release
    // memory obtained through jpeg_mem_dest, hence the separate free.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Three solid 8 x 8 blocks side by side: red, green, blue.
uint32_t Blocks(int x, int /*y*/)
{
    // The edges at x = 8 and x = 16 match JPEG's own 8 x 8 coding blocks, so each coded block has
    // one flat colour and comes through the lossy coding almost unchanged.
    return x < 8 ? RED : x < 16 ? GREEN : BLUE;
}

// Busy enough that most of the file is picture data.
uint32_t Speckles(int x, int y)
{
    // Depends only on x and y, so every run encodes the same file. For (1, 2) the sums are 219 and
    // 26, and their exclusive or is 193.
    const auto value = static_cast<uint32_t>((x * 37 + y * 91) ^ (x * y * 13));
    // The multiplier spreads the value over all three channels and the mask clears the top byte:
    // 193 becomes 0xC34847.
    return value * 0x010307u & 0xFFFFFFu;
}

// A 24-bit bottom-up BMP of 2 x 2 pixels: top row red, green; bottom row blue, white.
std::vector<uint8_t> TwoByTwoBitmap()
{
    // Each row is 2 pixels of 3 bytes plus 2 bytes of padding, 8 in all, so the two rows take 16
    // bytes. The headers describe exactly this layout and have to change together with the pixels.
    std::vector<uint8_t> bmp = {
        'B',
        'M',
        70,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        54,
        0,
        0,
        0,  // file header
        40,
        0,
        0,
        0,
        2,
        0,
        0,
        0,
        2,
        0,
        0,
        0,
        1,
        0,
        24,
        0,
        0,
        0,
        0,
        0,  // info header
        16,
        0,
        0,
        0,
        0x13,
        0x0B,
        0,
        0,
        0x13,
        0x0B,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        // bottom row first, blue green red per pixel, rows padded to 4 bytes
        0xFF,
        0x00,
        0x00,
        0xFF,
        0xFF,
        0xFF,
        0,
        0,
        0x00,
        0x00,
        0xFF,
        0x00,
        0xFF,
        0x00,
        0,
        0,
    };
    return bmp;
}

// Replaces whatever the file held. The stream is closed on return, so the load that follows sees
// the whole file; an empty vector leaves an empty file, which the EmptyFile case needs.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, so a comparison with expected bytes fails
// instead of throwing.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads the resource through the platform calls and returns a copy, giving the tests a reference
// to hold written files against. Empty when no resource has this name and type.
std::vector<uint8_t> ResourceBytes(const char* name, const char* type)
{
    InstanceHandle instance = GetModuleHandleA(nullptr);
    ResourceHandle resource = FindResourceA(instance, name, type);
    if (resource == nullptr) {
        return {};
    }
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, resource)));
    return {data, data + SizeofResource(instance, resource)};
}

// The defaulted comparison lets EXPECT_EQ check width and height in one go, and the stream
// operator below makes a mismatch print as 24x8 rather than as raw bytes.
struct SurfaceSize {
    int32_t width;
    int32_t height;
    bool operator==(const SurfaceSize&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SurfaceSize& size)
{
    return out << size.width << "x" << size.height;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value: a failed call is
// recorded and the test carries on.
SurfaceSize SizeOf(Surface* surface)
{
    SurfaceDesc desc{};
    EXPECT_EQ(GetSurfaceDesc(surface, &desc), DD_OK);
    return {desc.width, desc.height};
}

// Pixel (x, y) read through a lock, honouring the pitch.
uint32_t PixelAt(Surface* surface, int32_t x, int32_t y)
{
    void* first = nullptr;
    int32_t pitch = 0;
    EXPECT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
    uint32_t value = 0;
    // The pitch is the distance between rows in bytes and may exceed width * 4. With a pitch of
    // 128, pixel (3, 2) starts at 2 * 128 + 3 * 4 = 268. memcpy avoids any assumption about
    // alignment.
    std::memcpy(&value, static_cast<const uint8_t*>(first) + static_cast<ptrdiff_t>(y) * pitch + x * 4, 4);
    Unlock(surface);
    return value;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on with
// the failure recorded.
void SetPixel(Surface* surface, int32_t x, int32_t y, uint32_t value)
{
    void* first = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
    std::memcpy(static_cast<uint8_t*>(first) + static_cast<ptrdiff_t>(y) * pitch + x * 4, &value, 4);
    Unlock(surface);
}

// Each channel within a small tolerance (JPEG is lossy); the top byte exactly 0.
::testing::AssertionResult NearColour(uint32_t actual, uint32_t expected)
{
    if ((actual >> 24) != 0) {
        return ::testing::AssertionFailure() << std::hex << "0x" << actual << " has a top byte";
    }
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        // A difference of 3 still passes and 4 fails: against 0xFF, 0xFC is near and 0xFB is not.
        // The channels are held as int so that a difference can go below zero.
        if (a - e > 3 || e - a > 3) {
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives each test a reset backend, its own temporary directory and a display. Surfaces obtained
// through Slot or Offscreen belong to the fixture, so a test must not release them itself.
class ImageLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests arm failures and replace resources on the shared backend, so the reset comes
        // before anything else uses it.
        testbackend::Reset();
        directory = MakeTempDirectory("vantorel-image-test");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_FALSE(directory.empty());
        UseTempDir(directory);
        ASSERT_EQ(DirectDrawCreateEx(&display), DD_OK);
    }

    void TearDown() override
    {
        // Surfaces go before the display that made them. An entry is null when a load failed
        // before making a surface or creation was refused.
        for (Surface* surface : made) {
            if (surface != nullptr) {
                Release(surface);
            }
        }
        Release(display);
        // This overload reports through the error code instead of throwing. The directory may be
        // gone already, because DeleteTempImages removes it in one of the tests.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    void UseTempDir(const std::filesystem::path& path)
    {
        // The trailing slash lets a file name be appended directly. snprintf never writes past
        // TEMP_DIR_LENGTH, terminator included.
        std::snprintf(tempDir, TEMP_DIR_LENGTH, "%s/", path.string().c_str());
    }

    // The slot's surface is released at the end of the test.
    Surface** Slot()
    {
        // A null entry is an empty slot, which makes LoadJpegSurface create a surface. To test
        // loading over an existing one, the caller stores a surface through the returned pointer.
        made.push_back(nullptr);
        return &made.back();
    }

    // The result is recorded even when it is null, which TearDown skips. The caller has to check
    // it before use.
    Surface* Offscreen(int32_t width, int32_t height, bool colourKey = false)
    {
        Surface* surface = CreateOffscreenSurface(display, width, height, colourKey);
        made.push_back(surface);
        return surface;
    }

    // What the shell hands the image loading.
    InstanceHandle instance = GetModuleHandleA(nullptr);
    // The character form of the directory that the functions under test take. Tests point it
    // elsewhere or clear it, so TearDown works from directory instead.
    char tempDir[TEMP_DIR_LENGTH] = "";
    DisplayObject* display = nullptr;

    std::filesystem::path directory;
    // push_back on a deque leaves existing elements where they are; a vector could reallocate and
    // leave a pointer returned by Slot dangling.
    std::deque<Surface*> made;  // stable addresses for the slots
};

// ---- The decoded picture ----------------------------------------------------

struct BlockPixel {
    // Used as the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    int32_t x;
    int32_t y;
    uint32_t colour;
};

// GoogleTest finds PrintTo by argument type and uses it in failure messages; without it the row
// would be dumped as raw bytes.
void PrintTo(const BlockPixel& row, std::ostream* out)
{
    *out << row.name;
}

// Besides the block middles, the table probes the first and last pixel of the 24 x 8 picture, (0,
// 0) and (23, 7), where a missing row or column would show.
const BlockPixel BLOCK_PIXELS[] = {
    {"RedBlockTopLeft", 0, 0, RED},        {"RedBlockMiddle", 4, 4, RED},
    {"GreenBlockMiddle", 12, 3, GREEN},    {"BlueBlockMiddle", 20, 5, BLUE},
    {"BlueBlockBottomRight", 23, 7, BLUE},
};

// Deriving from both classes gives a TEST_P the fixture's helpers and one table row through
// GetParam.
class JpegPixels : public ImageLoading, public ::testing::WithParamInterface<BlockPixel> {};

// Red lands in bits 16-23 and blue in bits 0-7, whatever the surface's pitch.
TEST_P(JpegPixels, ComeOutAs00RRGGBB)
{
    const BlockPixel& probe = GetParam();
    WriteBytes(directory / "blocks.jpg", EncodeJpeg(24, 8, Blocks));
    Surface** slot = Slot();

    ASSERT_TRUE(LoadJpegSurface(display, tempDir, "blocks.jpg", slot));
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ(SizeOf(*slot), (SurfaceSize{24, 8}));
    EXPECT_TRUE(NearColour(PixelAt(*slot, probe.x, probe.y), probe.colour));
}

// The lambda turns a row into a readable name, as in
// ImageLoading/JpegPixels.ComeOutAs00RRGGBB/RedBlockTopLeft.
INSTANTIATE_TEST_SUITE_P(ImageLoading, JpegPixels, ::testing::ValuesIn(BLOCK_PIXELS),
                         [](const auto& row) { return std::string(row.param.name); });

struct TempPicture {
    const char* fileName;
    SurfaceSize size;
};

void PrintTo(const TempPicture& row, std::ostream* out)
{
    *out << row.fileName;
}

// The sizes are those of the embedded pictures, so replacing a picture with one of another size
// means updating its row. The permissions test walks the same table for its file names.
const TempPicture TEMP_PICTURES[] = {
    {"logo.jpg", {640, 177}},
    {"rahmen_links.jpg", {34, 183}},
    {"rahmen_rechts.jpg", {36, 183}},
};

class EmptySlot : public ImageLoading, public ::testing::WithParamInterface<TempPicture> {};

TEST_P(EmptySlot, GetsASurfaceOfThePicturesSize)
{
    // The load reads from the temporary directory, so the pictures have to be written there first.
    ASSERT_TRUE(WriteTempImages(instance, tempDir));
    Surface** slot = Slot();
    ASSERT_TRUE(LoadJpegSurface(display, tempDir, GetParam().fileName, slot));
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ(SizeOf(*slot), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, EmptySlot, ::testing::ValuesIn(TEMP_PICTURES), [](const auto& row) {
    // Cuts at the dot, which a test name may not contain: rahmen_links.jpg becomes rahmen_links.
    std::string name = row.param.fileName;
    return name.substr(0, name.find('.'));
});

TEST_F(ImageLoading, PictureIsStretchedOverASurfaceAlreadyInTheSlot)
{
    WriteBytes(directory / "blocks.jpg", EncodeJpeg(24, 8, Blocks));
    Surface** slot = Slot();
    *slot = CreateOffscreenSurface(display, 48, 16, false);
    // Kept to show that the load draws into this very surface instead of putting a new one in the
    // slot. Stored in the slot, it is also released by TearDown.
    Surface* existing = *slot;

    ASSERT_TRUE(LoadJpegSurface(display, tempDir, "blocks.jpg", slot));
    EXPECT_EQ(*slot, existing);
    EXPECT_EQ(SizeOf(*slot), (SurfaceSize{48, 16}));
    // Both sides double, so the block edges move to x = 16 and 32 and the probes at 8, 24 and 40
    // hit the block middles. Row 15 is the last one, so the height must have been stretched too.
    EXPECT_TRUE(NearColour(PixelAt(*slot, 8, 8), RED));
    EXPECT_TRUE(NearColour(PixelAt(*slot, 24, 8), GREEN));
    EXPECT_TRUE(NearColour(PixelAt(*slot, 40, 15), BLUE));
}

// ---- Broken pictures ----------------------------------------------------------

struct BrokenPicture {
    const char* name;
    // A function rather than the bytes themselves, so the encoder runs only when the case does and
    // not while the table is initialised.
    std::function<std::vector<uint8_t>()> bytes;
    bool loads;             // a warning lets decoding go on
    const char* stderrHas;  // what libjpeg says on standard error ("" for nothing asked)
};

void PrintTo(const BrokenPicture& row, std::ostream* out)
{
    *out << row.name;
}

// keep must be smaller than the encoded file; a larger value would make resize append zeros
// instead of cutting.
std::vector<uint8_t> CutAfter(size_t keep)
{
    std::vector<uint8_t> bytes = EncodeJpeg(24, 8, Blocks);
    bytes.resize(keep);
    return bytes;
}

// The two cuts end differently. After 20 bytes there is no image description yet and the load
// fails, while missing picture data only draws a warning and the decoder still delivers a
// full-size picture.
const BrokenPicture BROKEN_PICTURES[] = {
    {"NotAJpeg", [] { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }, false,
     "Not a JPEG file"},
    {"EmptyFile", [] { return std::vector<uint8_t>{}; }, false, "Empty input file"},
    {"CutInTheHeader", [] { return CutAfter(20); }, false, "JPEG datastream contains no image"},
    {"CutInTheData",
     [] {
         // With speckles, three quarters of the file reaches well into the picture data. Solid
         // blocks compress to so little that the same cut could fall in the tables before it.
         std::vector<uint8_t> whole = EncodeJpeg(64, 64, Speckles);
         whole.resize(whole.size() * 3 / 4);
         return whole;
     },
     true, "Premature end of JPEG file"},
    {"FourComponents", [] { return EncodeJpeg(24, 8, Blocks, JCS_CMYK); }, false, ""},
};

class BrokenJpeg : public ImageLoading, public ::testing::WithParamInterface<BrokenPicture> {};

// libjpeg's fatal errors come back as a failed load instead of ending the process.
TEST_P(BrokenJpeg, FailsTheLoadWithoutEndingTheProcess)
{
    const BrokenPicture& picture = GetParam();
    WriteBytes(directory / "broken.jpg", picture.bytes());
    Surface** slot = Slot();

    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call alone, so the text compared below comes from the
    // load.
    const bool loaded = LoadJpegSurface(display, tempDir, "broken.jpg", slot);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(loaded, picture.loads);
    EXPECT_EQ(*slot != nullptr, picture.loads) << "a surface is made only once the picture is decoded";
    EXPECT_NE(said.find(picture.stderrHas), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, BrokenJpeg, ::testing::ValuesIn(BROKEN_PICTURES),
                         [](const auto& row) { return std::string(row.param.name); });

// Nothing has been written to the fresh directory, so the file is really absent, and the slot must
// stay empty.
TEST_F(ImageLoading, MissingFileFailsTheLoad)
{
    Surface** slot = Slot();
    EXPECT_FALSE(LoadJpegSurface(display, tempDir, "logo.jpg", slot));
    EXPECT_EQ(*slot, nullptr);
}

struct LoadStepFailure {
    const char* name;
    Op op;
    bool surfaceStays;  // the surface made in the slot outlives the failure
};

void PrintTo(const LoadStepFailure& row, std::ostream* out)
{
    *out << row.name;
}

// The rows reflect the order of the load: the bitmap comes before the surface, so refusing it
// leaves the slot empty. The later steps fail with the surface already in the slot, where it stays
// for the slot's owner to release.
const LoadStepFailure LOAD_STEP_FAILURES[] = {
    {"BitmapRefused", Op::CreateBitmap, false},     {"NoMemoryContext", Op::CreateCompatibleDC, true},
    {"NoSurfaceContext", Op::GetDC, true},          {"StretchFails", Op::StretchBlt, true},
    {"SurfaceDescFails", Op::GetSurfaceDesc, true},
};

class JpegLoadStep : public ImageLoading, public ::testing::WithParamInterface<LoadStepFailure> {};

TEST_P(JpegLoadStep, FailsTheLoad)
{
    WriteBytes(directory / "blocks.jpg", EncodeJpeg(24, 8, Blocks));
    // A count of 0 lets no call through first, so the load's first use of this operation fails.
    testbackend::FailAfter(GetParam().op, 0);
    Surface** slot = Slot();

    EXPECT_FALSE(LoadJpegSurface(display, tempDir, "blocks.jpg", slot));
    EXPECT_EQ(*slot != nullptr, GetParam().surfaceStays);
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, JpegLoadStep, ::testing::ValuesIn(LOAD_STEP_FAILURES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Offscreen surfaces ---------------------------------------------------------

struct MemoryChoice {
    const char* name;
    bool videoFails;
    bool systemFails;
    bool made;
    // A count of 0 shows that system memory is not touched while video memory suffices; 1 shows a
    // single fallback attempt, whether or not it succeeds.
    int systemCalls;
};

void PrintTo(const MemoryChoice& row, std::ostream* out)
{
    *out << row.name;
}

const MemoryChoice MEMORY_CHOICES[] = {
    {"VideoMemoryFirst", false, false, true, 0},
    {"SystemMemoryWhenVideoIsFull", true, false, true, 1},
    {"NoneWhenBothFail", true, true, false, 1},
};

class OffscreenSurface : public ImageLoading, public ::testing::WithParamInterface<MemoryChoice> {};

TEST_P(OffscreenSurface, ComesFromVideoThenSystemMemory)
{
    const MemoryChoice& choice = GetParam();
    if (choice.videoFails) {
        testbackend::FailAfter(Op::CreateVideoSurface, 0);
    }
    if (choice.systemFails) {
        testbackend::FailAfter(Op::CreateSystemSurface, 0);
    }
    Surface* surface = Offscreen(31, 30);
    EXPECT_EQ(surface != nullptr, choice.made);
    EXPECT_EQ(testbackend::CallCount(Op::CreateSystemSurface), choice.systemCalls);
    if (surface != nullptr) {
        EXPECT_EQ(SizeOf(surface), (SurfaceSize{31, 30}));
    }
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, OffscreenSurface, ::testing::ValuesIn(MEMORY_CHOICES),
                         [](const auto& row) { return std::string(row.param.name); });

// With a colour key its black pixels are skipped by a keyed copy; without one
// a keyed copy is refused, as the display refuses it for any surface without a key.
TEST_F(ImageLoading, ColourKeyIsBlack)
{
    Surface* keyed = Offscreen(2, 1, true);
    Surface* plain = Offscreen(2, 1, false);
    Surface* target = Offscreen(2, 1);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(target, nullptr);
    SetPixel(keyed, 0, 0, 0x000000);
    SetPixel(keyed, 1, 0, 0x123456);
    // The target starts in a colour that is not black, so a skipped pixel keeps 0xABCDEF and can
    // be told from a copied black one.
    SetPixel(target, 0, 0, 0xABCDEF);
    SetPixel(target, 1, 0, 0xABCDEF);

    ASSERT_EQ(BltFast(target, 0, 0, keyed, nullptr, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(PixelAt(target, 0, 0), 0xABCDEFu);
    EXPECT_EQ(PixelAt(target, 1, 0), 0x123456u);
    EXPECT_NE(BltFast(target, 0, 0, plain, nullptr, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY), DD_OK);
}

// ---- Bitmaps --------------------------------------------------------------------

// A bitmap of another size than its surface is resized to the surface.
TEST_F(ImageLoading, BitmapOfAnotherSizeIsResizedToItsSurface)
{
    // Puts the small picture under a resource name, so the test does not depend on the embedded
    // bitmaps.
    testbackend::OverrideResource("TWO_BY_TWO", RT_BITMAP, TwoByTwoBitmap());
    Surface* surface = Offscreen(4, 4);
    ASSERT_NE(surface, nullptr);

    ASSERT_TRUE(LoadBitmapSurface(instance, surface, "TWO_BY_TWO"));
    // Each source pixel covers a 2 x 2 square. The comparison is exact because nothing here is
    // lossy, so blended edge colours would fail. Red and green on top also show that the bottom-up
    // rows are turned the right way.
    const uint32_t expected[4][4] = {
        {RED, RED, GREEN, GREEN},
        {RED, RED, GREEN, GREEN},
        {BLUE, BLUE, 0xFFFFFF, 0xFFFFFF},
        {BLUE, BLUE, 0xFFFFFF, 0xFFFFFF},
    };
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(PixelAt(surface, x, y), expected[y][x]) << "at " << x << "," << y;
        }
    }
}

TEST_F(ImageLoading, BitmapOfItsOwnSizeIsCopiedAsItIs)
{
    testbackend::OverrideResource("TWO_BY_TWO", RT_BITMAP, TwoByTwoBitmap());
    Surface* surface = Offscreen(2, 2);
    ASSERT_TRUE(LoadBitmapSurface(instance, surface, "TWO_BY_TWO"));
    EXPECT_EQ(PixelAt(surface, 0, 0), RED);
    EXPECT_EQ(PixelAt(surface, 1, 0), GREEN);
    EXPECT_EQ(PixelAt(surface, 0, 1), BLUE);
    EXPECT_EQ(PixelAt(surface, 1, 1), 0xFFFFFFu);
}

struct BitmapFailure {
    const char* name;
    const char* resource;
    Op op;
    // When false, op is ignored and the row has to fail through its resource name alone.
    bool inject;
};

void PrintTo(const BitmapFailure& row, std::ostream* out)
{
    *out << row.name;
}

const BitmapFailure BITMAP_FAILURES[] = {
    {"NoSuchResource", "NO_SUCH_BITMAP", Op::LoadImage, false},
    {"SurfaceDescFails", "TWO_BY_TWO", Op::GetSurfaceDesc, true},
    {"LoadImageFails", "TWO_BY_TWO", Op::LoadImage, true},
    {"NoMemoryContext", "TWO_BY_TWO", Op::CreateCompatibleDC, true},
    {"NoSurfaceContext", "TWO_BY_TWO", Op::GetDC, true},
    {"CopyFails", "TWO_BY_TWO", Op::BitBlt, true},
};

class BitmapLoad : public ImageLoading, public ::testing::WithParamInterface<BitmapFailure> {};

TEST_P(BitmapLoad, Fails)
{
    testbackend::OverrideResource("TWO_BY_TWO", RT_BITMAP, TwoByTwoBitmap());
    Surface* surface = Offscreen(2, 2);
    ASSERT_NE(surface, nullptr);
    // Armed only after the surface exists, so the failure meets LoadBitmapSurface and not the
    // preparation.
    if (GetParam().inject) {
        testbackend::FailAfter(GetParam().op, 0);
    }
    EXPECT_FALSE(LoadBitmapSurface(instance, surface, GetParam().resource));
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, BitmapLoad, ::testing::ValuesIn(BITMAP_FAILURES),
                         [](const auto& row) { return std::string(row.param.name); });

// A source rectangle picks that part of the bitmap; 0 stands for the full size.
TEST_F(ImageLoading, CopyBitmapStretchesTheGivenRectangle)
{
    const uint32_t pixels[2] = {RED, BLUE};
    // At 32 bits per pixel the bitmap takes the 0x00RRGGBB values as they are, one uint32_t each:
    // red on the left, blue on the right.
    BitmapHandle bitmap = CreateBitmap(2, 1, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    Surface* surface = Offscreen(3, 3);

    // Starts at x = 1 with width 1, and height 0 means the full height of 1. Only the blue pixel
    // is picked and it fills the whole 3 x 3 surface, so opposite corners are both blue.
    ASSERT_TRUE(CopyBitmapToSurface(surface, bitmap, 1, 0, 1, 0));
    EXPECT_EQ(PixelAt(surface, 0, 0), BLUE);
    EXPECT_EQ(PixelAt(surface, 2, 2), BLUE);

    // All zeros take the whole 2 x 1 bitmap. Column 0 is red and column 2 blue; the middle of
    // column 1 falls on the border between the two source pixels, so it is not checked.
    ASSERT_TRUE(CopyBitmapToSurface(surface, bitmap, 0, 0, 0, 0));
    EXPECT_EQ(PixelAt(surface, 0, 1), RED);
    EXPECT_EQ(PixelAt(surface, 2, 1), BLUE);

    EXPECT_FALSE(CopyBitmapToSurface(nullptr, bitmap, 0, 0, 0, 0));
    EXPECT_FALSE(CopyBitmapToSurface(surface, nullptr, 0, 0, 0, 0));
    // The copies do not take over the bitmap: it serves several calls and is deleted here by its
    // creator.
    DeleteObject(bitmap);
}

// ---- Temporary files ------------------------------------------------------------

TEST_F(ImageLoading, TempImagesAreTheResourcesBytesInPrivateFiles)
{
    ASSERT_TRUE(WriteTempImages(instance, tempDir));
    for (const TempPicture& picture : TEMP_PICTURES) {
        SCOPED_TRACE(picture.fileName);
        const std::filesystem::path path = directory / picture.fileName;
        struct stat info {};
        // lstat does not follow a link, so S_ISREG below holds only if the file itself stands at
        // the name. The mode 0600 lets the owner alone read and write it.
        ASSERT_EQ(lstat(path.string().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(ReadBytes(directory / "logo.jpg"), ResourceBytes("LOGO", "JPEG"));
    EXPECT_EQ(ReadBytes(directory / "rahmen_links.jpg"), ResourceBytes("RAHMEN_LINKS", "JPEG"));
    EXPECT_EQ(ReadBytes(directory / "rahmen_rechts.jpg"), ResourceBytes("RAHMEN_RECHTS", "JPEG"));
}

// Something standing at a name already (a planted link, a file) is neither
// followed nor replaced: the write fails and the other file keeps its bytes.
TEST_F(ImageLoading, WriteNeverGoesThroughWhatStandsAtTheName)
{
    const std::filesystem::path victim = directory / "victim";
    WriteBytes(victim, {'m', 'i', 'n', 'e'});
    std::filesystem::create_symlink(victim, directory / "logo.jpg");
    WriteBytes(directory / "rahmen_links.jpg", {'o', 'l', 'd'});

    EXPECT_FALSE(WriteResourceToTemp(instance, tempDir, "LOGO", "JPEG", "logo.jpg"));
    EXPECT_FALSE(WriteResourceToTemp(instance, tempDir, "RAHMEN_LINKS", "JPEG", "rahmen_links.jpg"));
    EXPECT_EQ(ReadBytes(victim), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(ReadBytes(directory / "rahmen_links.jpg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The victim would keep its bytes even if the link had been swapped for a new file, so the
    // link itself is checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "logo.jpg"));
}

struct WriteFailure {
    const char* name;
    // Called in the test body, after SetUp has reset the backend, so the reset cannot undo what it
    // prepares.
    std::function<void()> arrange;
    const char* resource;
    const char* type;
};

void PrintTo(const WriteFailure& row, std::ostream* out)
{
    *out << row.name;
}

// A resource is found by name and type together, so LOGO under another type counts as missing. A
// resource of zero bytes is a failure too, not an empty file.
const WriteFailure WRITE_FAILURES[] = {
    {"NoSuchResource", [] {}, "NO_SUCH_PICTURE", "JPEG"},
    {"WrongType", [] {}, "LOGO", "BITMAP"},
    {"EmptyResource", [] { testbackend::OverrideResource("LOGO", "JPEG", {}); }, "LOGO", "JPEG"},
    {"CreateFileFails", [] { testbackend::FailAfter(Op::CreateFile, 0); }, "LOGO", "JPEG"},
    {"WriteFileFails", [] { testbackend::FailAfter(Op::WriteFile, 0); }, "LOGO", "JPEG"},
};

class ResourceToTemp : public ImageLoading, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(ResourceToTemp, Fails)
{
    GetParam().arrange();
    EXPECT_FALSE(WriteResourceToTemp(instance, tempDir, GetParam().resource, GetParam().type, "logo.jpg"));
}

INSTANTIATE_TEST_SUITE_P(ImageLoading, ResourceToTemp, ::testing::ValuesIn(WRITE_FAILURES),
                         [](const auto& row) { return std::string(row.param.name); });

// A path that would not fit the path buffer is refused rather than cut short
// into the name of some other file.
TEST_F(ImageLoading, PathLongerThanTheBufferIsRefused)
{
    // tempDir leaves room for "logo.jpg" but not for "rahmen_rechts.jpg".
    constexpr size_t DEEP_LENGTH = TEMP_DIR_LENGTH - 15;
    std::filesystem::path deep = directory;
    // Each pass adds a separator and up to 40 letters. With 100 characters of room the passes add
    // 41, 41 and 18 and end exactly on the target; with 1 left, the shortest possible part
    // overshoots by one, which still leaves room for logo.jpg.
    while (deep.string().size() < DEEP_LENGTH) {
        const size_t room = DEEP_LENGTH - deep.string().size();
        deep /= std::string(std::clamp<size_t>(room - 1, 1, 40), 'd');
    }
    std::filesystem::create_directories(deep);
    UseTempDir(deep);
    // Guards the arithmetic. At the target length tempDir has TEMP_DIR_LENGTH - 14 characters with
    // its slash; 17 more for rahmen_rechts.jpg are too many, while 8 for logo.jpg fit.
    ASSERT_GE(std::strlen(tempDir) + std::strlen("rahmen_rechts.jpg"), TEMP_DIR_LENGTH);
    ASSERT_LT(std::strlen(tempDir) + std::strlen("logo.jpg"), TEMP_DIR_LENGTH);

    // The short name succeeds in the same directory, so the refusals that follow come from the
    // length and not from an unusable path.
    EXPECT_TRUE(WriteResourceToTemp(instance, tempDir, "LOGO", "JPEG", "logo.jpg"));
    EXPECT_FALSE(WriteResourceToTemp(instance, tempDir, "RAHMEN_RECHTS", "JPEG", "rahmen_rechts.jpg"));
    EXPECT_FALSE(LoadJpegSurface(display, tempDir, "rahmen_rechts.jpg", Slot()));
    std::vector<std::string> names;
    // Lists what is really there: a shortened path would have left a second file under a clipped
    // name.
    for (const auto& entry : std::filesystem::directory_iterator(deep)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"logo.jpg"});
}

TEST_F(ImageLoading, DeleteTempImagesRemovesTheFilesThenTheDirectoryOnce)
{
    ASSERT_TRUE(WriteTempImages(instance, tempDir));
    DeleteTempImages(tempDir);
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_STREQ(tempDir, "");
    const auto& log = testbackend::CallLog();
    const std::vector<std::string> deletions(log.begin(), log.end());
    std::vector<std::string> seen;
    for (const std::string& entry : deletions) {
        // rfind with position 0 matches only at the start of the entry. Only the first word is
        // kept, so the comparison covers the kind and order of the deletions and not their paths.
        if (entry.rfind("DeleteFileA", 0) == 0 || entry.rfind("RemoveDirectoryA", 0) == 0) {
            seen.push_back(
                entry.substr(0, entry.find(' ') == std::string::npos ? entry.size() : entry.find(' ')));
        }
    }
    // The directory comes last because it can be removed only once it is empty.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"DeleteFileA", "DeleteFileA", "DeleteFileA", "RemoveDirectoryA"}));

    // A second ending finds nothing left to delete.
    const size_t logLength = testbackend::CallLog().size();
    // The first call cleared tempDir, so this one has no directory to work on, and the unchanged
    // log length shows it reached no logged platform call.
    DeleteTempImages(tempDir);
    EXPECT_EQ(testbackend::CallLog().size(), logLength);
}

// While there is no directory, nothing is deleted anywhere (not in the working directory either).
TEST_F(ImageLoading, DeleteTempImagesWithoutDirectoryDeletesNothing)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // With the working directory moved here, a bare logo.jpg would name the file written next. If
    // an empty directory were joined with the picture names, that file would be deleted.
    std::filesystem::current_path(directory);
    WriteBytes(directory / "logo.jpg", {'x'});
    tempDir[0] = '\0';

    DeleteTempImages(tempDir);
    EXPECT_TRUE(std::filesystem::exists(directory / "logo.jpg"));
    EXPECT_FALSE(LoadJpegSurface(display, tempDir, "logo.jpg", Slot()));
    // The working directory belongs to the whole process, so it is put back before TearDown
    // removes this directory and other tests run.
    std::filesystem::current_path(previous);
}

}  // namespace
