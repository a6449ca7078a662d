// Pictures from the program's resources: the JPEG pictures through temporary
// files in our private directory, the bitmaps straight into surfaces.
#include "display/image_loading.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/resources.h"

namespace {

constexpr const char* JPEG_RESOURCE_TYPE = "JPEG";

struct TempImage {
    const char* resourceName;
    const char* fileName;
};

// Written and deleted in this order.
constexpr TempImage TEMP_IMAGES[] = {
    {"LOGO", "logo.jpg"},
    {"RAHMEN_LINKS", "rahmen_links.jpg"},
    {"RAHMEN_RECHTS", "rahmen_rechts.jpg"},
};

// tempDir followed directly by the file name; false while there is no
// directory, or when the path would not fit (a cut path names another file).
bool FormTempPath(const char* tempDir, const char* fileName, char (&path)[TEMP_DIR_LENGTH])
{
    if (tempDir[0] == '\0') {
        return false;
    }
    const int length = std::snprintf(path, sizeof path, "%s%s", tempDir, fileName);
    return length > 0 && static_cast<uint32_t>(length) < TEMP_DIR_LENGTH;
}

// The decompressor and its error trap live in the caller's frame, not in the
// frame that calls setjmp, so that they keep their values across the jump back.
struct JpegDecoder {
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    std::jmp_buf escape;
    uint8_t* rgb;  // width x height x 3 bytes, rows top to bottom
    uint32_t width;
    uint32_t height;
};

constexpr int RGB_COMPONENTS = 3;

// libjpeg's standard handler ends the process on a fatal error. This one writes
// the same message to standard error and returns control to the decoding call,
// which then fails, so the caller's report and the ending still follow.
[[noreturn]] void ReturnFromJpegError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    JpegDecoder* decoder = static_cast<JpegDecoder*>(info->client_data);
    std::longjmp(decoder->escape, 1);
}

// Decodes the open file into decoder->rgb with the library's default
// parameters. Warnings go to standard error and decoding goes on; any fatal
// error of the library makes the result false.
bool DecodeJpegFile(std::FILE* file, JpegDecoder* decoder)
{
    jpeg_decompress_struct* info = &decoder->decompressor;
    info->err = jpeg_std_error(&decoder->errors);
    decoder->errors.error_exit = ReturnFromJpegError;
    info->client_data = decoder;  // kept by jpeg_create_decompress
    if (setjmp(decoder->escape) != 0) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_read_header(info, TRUE);
    jpeg_start_decompress(info);

    // Rows are three bytes per pixel; a picture of another component count
    // (grey, CMYK) would not fit them.
    if (info->output_components != RGB_COMPONENTS) {
        jpeg_destroy_decompress(info);
        return false;
    }
    decoder->width = info->output_width;
    decoder->height = info->output_height;
    const size_t rowBytes = static_cast<size_t>(decoder->width) * RGB_COMPONENTS;
    decoder->rgb = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(decoder->height), rowBytes));
    if (decoder->rgb == nullptr) {
        jpeg_destroy_decompress(info);
        return false;
    }
    while (info->output_scanline < decoder->height) {
        JSAMPROW row = decoder->rgb + static_cast<size_t>(info->output_scanline) * rowBytes;
        // The file source never suspends, so no row read means a broken stream.
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            jpeg_destroy_decompress(info);
            return false;
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

}  // namespace

bool WriteResourceToTemp(InstanceHandle instance, const char* tempDir, const char* resourceName,
                         const char* resourceType, const char* fileName)
{
    ResourceHandle resource = FindResourceA(instance, resourceName, resourceType);
    if (resource == nullptr) {
        return false;
    }
    const uint32_t size = SizeofResource(instance, resource);
    if (size == 0) {
        return false;
    }
    ResourceData data = LoadResource(instance, resource);
    if (data == nullptr) {
        return false;
    }
    const void* bytes = LockResource(data);
    if (bytes == nullptr) {
        return false;
    }

    char path[TEMP_DIR_LENGTH];
    if (!FormTempPath(tempDir, fileName, path)) {
        return false;
    }
    // Created fresh, never through a link standing at the name.
    FileHandle file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    uint32_t written = 0;
    const bool wrote = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return wrote;
}

bool WriteTempImages(InstanceHandle instance, const char* tempDir)
{
    for (const TempImage& image : TEMP_IMAGES) {
        if (!WriteResourceToTemp(instance, tempDir, image.resourceName, JPEG_RESOURCE_TYPE, image.fileName)) {
            return false;  // what was written stays until DeleteTempImages
        }
    }
    return true;
}

void DeleteTempImages(char (&tempDir)[TEMP_DIR_LENGTH])
{
    if (tempDir[0] == '\0') {
        return;
    }
    for (const TempImage& image : TEMP_IMAGES) {
        char path[TEMP_DIR_LENGTH];
        if (FormTempPath(tempDir, image.fileName, path)) {
            DeleteFileA(path);
        }
    }
    RemoveDirectoryA(tempDir);
    tempDir[0] = '\0';
}

Surface* CreateOffscreenSurface(DisplayObject* display, int32_t width, int32_t height, bool colourKey)
{
    SurfaceDesc desc{};
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (colourKey ? DDSD_CKSRCBLT : 0u);
    desc.width = width;
    desc.height = height;
    desc.sourceKey = ColourKey{0, 0};
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    Surface* surface = nullptr;
    if (CreateSurface(display, desc, &surface) == DD_OK) {
        return surface;
    }
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    surface = nullptr;
    if (CreateSurface(display, desc, &surface) == DD_OK) {
        return surface;
    }
    return nullptr;
}

bool LoadJpegSurface(DisplayObject* display, const char* tempDir, const char* fileName, Surface** slot)
{
    char path[TEMP_DIR_LENGTH];
    if (!FormTempPath(tempDir, fileName, path)) {
        return false;
    }
    std::FILE* file = OpenReadStream(path);
    if (file == nullptr) {
        return false;
    }
    JpegDecoder decoder{};
    const bool decoded = DecodeJpegFile(file, &decoder);
    std::fclose(file);
    std::unique_ptr<uint8_t, decltype(&std::free)> rgb(decoder.rgb, &std::free);
    if (!decoded) {
        return false;
    }

    // Bytes red, green, blue become the display's pixels.
    const size_t pixelCount = static_cast<size_t>(decoder.width) * decoder.height;
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[pixelCount]);
    if (pixels == nullptr) {
        return false;
    }
    const uint8_t* source = rgb.get();
    for (size_t i = 0; i < pixelCount; ++i, source += RGB_COMPONENTS) {
        pixels[i] = RgbPixel(source[0], source[1], source[2]);
    }
    rgb.reset();

    const int32_t width = static_cast<int32_t>(decoder.width);
    const int32_t height = static_cast<int32_t>(decoder.height);
    BitmapHandle bitmap = CreateBitmap(width, height, 1, 32, pixels.get());
    if (bitmap == nullptr) {
        return false;
    }
    // A surface made here stays in the slot even when the copy fails.
    if (*slot == nullptr) {
        *slot = CreateOffscreenSurface(display, width, height, false);
    }
    const bool copied = *slot != nullptr && CopyBitmapToSurface(*slot, bitmap, 0, 0, 0, 0);
    DeleteObject(bitmap);
    return copied;
}

bool CopyBitmapToSurface(Surface* surface, BitmapHandle bitmap, int32_t x, int32_t y, int32_t width,
                         int32_t height)
{
    if (bitmap == nullptr || surface == nullptr) {
        return false;
    }
    Restore(surface);  // its memory back, if it was lost; the picture covers it all

    DeviceContextHandle memory = CreateCompatibleDC(nullptr);
    if (memory == nullptr) {
        return false;
    }
    SelectObject(memory, bitmap);

    BitmapInfo bitmapInfo{};
    GetObjectA(bitmap, &bitmapInfo);
    const int32_t sourceWidth = width == 0 ? bitmapInfo.width : width;
    const int32_t sourceHeight = height == 0 ? bitmapInfo.height : height;

    bool stretched = false;
    SurfaceDesc desc{};
    DeviceContextHandle target = nullptr;
    if (GetSurfaceDesc(surface, &desc) == DD_OK && GetDC(surface, &target) == DD_OK) {
        stretched = StretchBlt(target, 0, 0, desc.width, desc.height, memory, x, y, sourceWidth, sourceHeight,
                               SRCCOPY);
        ReleaseDC(surface, target);
    }
    DeleteDC(memory);
    return stretched;
}

bool LoadBitmapSurface(InstanceHandle instance, Surface* surface, const char* resourceName)
{
    SurfaceDesc desc{};
    if (GetSurfaceDesc(surface, &desc) != DD_OK) {
        return false;
    }
    // Resized to the surface's size when the two differ.
    BitmapHandle bitmap =
        LoadImageA(instance, resourceName, IMAGE_BITMAP, desc.width, desc.height, LR_CREATEDIBSECTION);
    if (bitmap == nullptr) {
        return false;
    }
    bool copied = false;
    DeviceContextHandle memory = CreateCompatibleDC(nullptr);
    if (memory != nullptr) {
        SelectObject(memory, bitmap);
        DeviceContextHandle target = nullptr;
        if (GetDC(surface, &target) == DD_OK) {
            copied = BitBlt(target, 0, 0, desc.width, desc.height, memory, 0, 0, SRCCOPY);
            ReleaseDC(surface, target);
        }
        DeleteDC(memory);
    }
    DeleteObject(bitmap);
    return copied;
}
