// PNG and JPEG decoding and writing (see Image.h).
#include "engine/image/Image.h"

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/image/ImageFiles.h"

namespace engine {

namespace {

// Decodes PNG and JPEG bytes into four-byte pixels and encodes them again. Loading goes from
// initWithFile to initWithImageData, which picks a decoder by the leading bytes and empties the
// image if decoding fails; initWithRawData copies pixels without decoding. These ways in pass
// sizeAcceptable before the pixel buffer is filled. Saving goes from saveToFile to one of two
// encoders, which both take straight-alpha pixels from pixelsToSave and hand the finished bytes to
// writeFileAtomically.
bool sizeAcceptable(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= uint64_t(Image::kMaxSide) && h <= uint64_t(Image::kMaxSide) &&
         w * h <= Image::kMaxPixels;
}

// Writes bytes to a temporary file beside path, then renames it into place,
// so a reader never sees half a picture.
bool writeFileAtomically(const std::string& path, const void* data, size_t size) {
  // The process id keeps two processes that save to the same path from writing into one temporary
  // file.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    logError("ERROR: Image: cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    // Logged before the remove, which could overwrite errno.
    logError("ERROR: Image: cannot write %s: %s", path.c_str(), std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Straight-alpha copy of premultiplied pixels.
std::vector<unsigned char> unpremultiplied(const std::vector<unsigned char>& src) {
  std::vector<unsigned char> out(src);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    unsigned a = out[i + 3];
    // Alpha 0 would divide by zero and has no colour to recover; 255 leaves the values unchanged.
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
      // above its alpha would exceed 255, hence the clamp.
      unsigned v = (unsigned(out[i + c]) * 255 + a / 2) / a;
      out[i + c] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
  }
  return out;
}

// libjpeg reports fatal errors through error_exit, which must not return.
struct JpegError {
  // Must stay the first member: the callbacks get a pointer to mgr and cast it to the whole
  // struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = {0};
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
  // A source that runs dry makes libjpeg pad the picture with grey and only
  // warn; a truncated file must fail instead of decoding to half a picture.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

}  // namespace

// Gives the pixel memory back as well. path_ is left alone, so messages from a later decode can
// still name the file.
void Image::clear() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  format_ = Format::Unknown;
  hasAlpha_ = premultiplied_ = false;
}

const char* Image::name() const { return path_.empty() ? "(data)" : path_.c_str(); }

Image::Format Image::detectFormat(const unsigned char* data, size_t length) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length tests come before the bytes are read, so short or null data ends as Unknown.
  if (data && length >= 8 && std::memcmp(data, kPng, 8) == 0) return Format::PNG;
  if (data && length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return Format::JPEG;
  return Format::Unknown;
}

bool Image::initWithFile(const std::string& path) {
  clear();
  path_ = path;
  std::vector<unsigned char> bytes;
  if (!readImageFile(path, bytes)) {
    logError("ERROR: Image: cannot read %s", path.c_str());
    return false;
  }
  return initWithImageData(bytes.data(), bytes.size());
}

bool Image::initWithImageData(const unsigned char* data, size_t length) {
  std::string keep = path_;
  clear();
  path_ = keep;
  switch (detectFormat(data, length)) {
    case Format::PNG:
      if (decodePNG(data, length)) return true;
      break;
    case Format::JPEG:
      if (decodeJPEG(data, length)) return true;
      break;
    default:
      logError("ERROR: Image: %s is neither PNG nor JPEG (%zu bytes)", name(), length);
      break;
  }
  // A decoder may have set hasAlpha_ or filled pixels_ before it failed, so the partial state is
  // removed.
  clear();
  return false;
}

bool Image::initWithRawData(const unsigned char* rgba, int w, int h, bool premultiplied) {
  clear();
  // Negative sides become 0, which sizeAcceptable refuses.
  if (!rgba || !sizeAcceptable(uint64_t(w < 0 ? 0 : w), uint64_t(h < 0 ? 0 : h))) {
    logError("ERROR: Image: bad raw picture %dx%d", w, h);
    return false;
  }
  // Copies tightly packed rows, four bytes a pixel: 2x2 takes 16 bytes. The caller keeps its
  // buffer.
  pixels_.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
  width_ = w;
  height_ = h;
  format_ = Format::RAW;
  hasAlpha_ = true;
  premultiplied_ = premultiplied;
  return true;
}

bool Image::decodePNG(const unsigned char* data, size_t length) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, length)) {
    logError("ERROR: Image: corrupt PNG %s: %s", name(), png.message);
    return false;
  }
  // Only the header has been read here, so an oversized picture is refused before its pixels are
  // allocated.
  if (!sizeAcceptable(png.width, png.height)) {
    logError("ERROR: Image: PNG %s is %ux%u, too large", name(), png.width, png.height);
    png_image_free(&png);
    return false;
  }
  // Must be read before the next line replaces the file's format with the one asked for.
  hasAlpha_ = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  // Decodes into a local buffer, so pixels_ changes only once the whole picture has been read.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    logError("ERROR: Image: corrupt PNG %s: %s", name(), png.message);
    png_image_free(&png);
    return false;
  }
  width_ = int(png.width);
  height_ = int(png.height);
  pixels_ = std::move(pixels);
  format_ = Format::PNG;
  return true;
}

bool Image::decodeJPEG(const unsigned char* data, size_t length) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error manager has to be in place before jpeg_create_decompress, which can itself report
  // errors.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegEmitMessage;
  // Everything the longjmp may skip over lives outside this frame's locals
  // that change after setjmp, so nothing is left half-built.
  std::vector<unsigned char>& pixels = pixels_;
  // An error in the libjpeg calls below jumps back here with err.message filled in. Pixels already
  // decoded stay in pixels_ until initWithImageData clears them.
  if (setjmp(err.jump)) {
    logError("ERROR: Image: corrupt JPEG %s: %s", name(), err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeAcceptable(cinfo.image_width, cinfo.image_height)) {
    logError("ERROR: Image: JPEG %s is %ux%u, too large", name(), cinfo.image_width,
             cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg turns YCCK into CMYK but not into RGB, so both kinds are read as CMYK and converted
  // below. CMYK and RGBA each take four bytes a pixel, so the buffer size is the same.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width, h = cinfo.output_height;
  pixels.assign(w * h * 4, 0);
  // libjpeg advances output_scanline itself, and the row address follows from it.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  // Copied out before the struct is destroyed.
  const bool adobe = cinfo.saw_Adobe_marker;
  jpeg_destroy_decompress(&cinfo);
  // Checked after decoding because running out of data is only a warning to libjpeg, so the loop
  // above finishes normally.
  if (err.truncated) {
    logError("ERROR: Image: truncated JPEG %s", name());
    return false;
  }
  if (cmyk) {
    // Adobe writes CMYK inverted; either way RGB = (255-C)(255-K)/255 on the
    // straight values.
    for (size_t i = 0; i < pixels.size(); i += 4) {
      unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
      // After this step the values are inverted in both cases. Stored Adobe values 200 and 128, or
      // plain ones 55 and 127, both give 200 * 128 / 255 = 100.
      if (!adobe) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      pixels[i] = static_cast<unsigned char>(c * k / 255);
      pixels[i + 1] = static_cast<unsigned char>(m * k / 255);
      pixels[i + 2] = static_cast<unsigned char>(y * k / 255);
      // This byte held K; it now becomes opaque alpha.
      pixels[i + 3] = 255;
    }
  }
  width_ = int(w);
  height_ = int(h);
  format_ = Format::JPEG;
  hasAlpha_ = false;
  return true;
}

void Image::premultiplyAlpha() {
  // Multiplying twice would darken the picture, so a second call does nothing.
  if (premultiplied_) return;
  for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
    unsigned a = pixels_[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      pixels_[i + c] = static_cast<unsigned char>((pixels_[i + c] * a + 127) / 255);
  }
  premultiplied_ = true;
}

const unsigned char* Image::pixelsToSave(const std::string& path,
                                         std::vector<unsigned char>& scratch) const {
  if (pixels_.empty()) {
    logError("ERROR: Image: nothing to save to %s", path.c_str());
    return nullptr;
  }
  // The result points into pixels_ or into scratch, so the caller must keep scratch alive while
  // using it. pixels_ itself is not changed.
  if (!premultiplied_) return pixels_.data();
  scratch = unpremultiplied(pixels_);
  return scratch.data();
}

bool Image::saveToPNG(const std::string& path, bool keepAlpha) const {
  std::vector<unsigned char> straight;
  const unsigned char* src = pixelsToSave(path, straight);
  if (!src) return false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(width_);
  png.height = png_uint_32(height_);
  png.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgb;
  if (!keepAlpha) {
    rgb.resize(size_t(width_) * size_t(height_) * 3);
    // Drops the fourth byte of each pixel without blending, so 8 bytes for two pixels become 6 and
    // transparent areas show their stored colour.
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) std::memcpy(&rgb[j], src + i, 3);
    src = rgb.data();
    png.format = PNG_FORMAT_RGB;
  }
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second call encodes into a buffer
  // of that size and sets size to the bytes written.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, src, 0, nullptr)) {
    logError("ERROR: Image: PNG encoding of %s failed: %s", path.c_str(), png.message);
    return false;
  }
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, src, 0, nullptr)) {
    logError("ERROR: Image: PNG encoding of %s failed: %s", path.c_str(), png.message);
    return false;
  }
  return writeFileAtomically(path, out.data(), size);
}

bool Image::saveToJPEG(const std::string& path, int quality) const {
  std::vector<unsigned char> straight;
  const unsigned char* src = pixelsToSave(path, straight);
  if (!src) return false;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  if (setjmp(err.jump)) {
    logError("ERROR: Image: JPEG encoding of %s failed: %s", path.c_str(), err.message);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(width_);
  cinfo.image_height = JDIMENSION(height_);
  cinfo.input_components = 4;
  // The alpha byte is skipped on input, since JPEG has no transparency.
  cinfo.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on in_color_space, so it must be set first; they also reset the quality,
  // so that comes after.
  jpeg_set_defaults(&cinfo);
  // Clamped to 1..100: 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<unsigned char*>(src) + size_t(cinfo.next_scanline) * size_t(width_) * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  bool ok = writeFileAtomically(path, mem, memSize);
  // The memory destination leaves its buffer to the caller, so it is freed whether or not the file
  // was written.
  std::free(mem);
  return ok;
}

bool Image::saveToFile(const std::string& path, bool keepAlpha) const {
  auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  // "shot.JPG" is saved as JPEG; a name with another extension or none becomes PNG. keepAlpha has
  // no effect on JPEG.
  if (ext == "jpg" || ext == "jpeg") return saveToJPEG(path);
  return saveToPNG(path, keepAlpha);
}

}  // namespace engine
