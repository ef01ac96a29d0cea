// Decoded pictures: RGBA8 pixels, top row first.
//
// PNG (libpng) and JPEG (libjpeg-turbo) files decode to straight-alpha RGBA8
// whatever their colour type; a missing, corrupt, truncated or absurdly large
// picture makes the init call return false and leaves one log line, never a
// crash. Texture2D premultiplies on upload, so pixels here stay straight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Image {
 public:
  enum class Format { Unknown, PNG, JPEG, RAW };

  // Largest side and largest pixel count accepted from a file: bigger headers
  // are hostile or broken, and no GL ES 2.0 device could hold them anyway.
  static constexpr int kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

  Image() = default;

  // Reads the file (through FileUtils, so search paths and packs apply) and decodes it.
  bool initWithFile(const std::string& path);
  // Decodes PNG or JPEG bytes; the format is told by the signature.
  bool initWithImageData(const unsigned char* data, size_t length);
  // Copies w*h RGBA8 pixels, top row first.
  bool initWithRawData(const unsigned char* rgba, int w, int h, bool premultiplied = false);

  // Writes a PNG (with alpha, or RGB when keepAlpha is false) through a
  // temporary file that is renamed into place. Premultiplied pixels are
  // written back in straight alpha.
  bool saveToPNG(const std::string& path, bool keepAlpha = true) const;
  // Writes a JPEG (alpha dropped), quality 1-100.
  bool saveToJPEG(const std::string& path, int quality = 90) const;
  // PNG or JPEG by the file's extension (".jpg"/".jpeg" are JPEG, others PNG).
  bool saveToFile(const std::string& path, bool keepAlpha = true) const;

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  const unsigned char* getData() const { return pixels_.data(); }
  unsigned char* getData() { return pixels_.data(); }
  size_t getDataLen() const { return pixels_.size(); }
  Format getFileType() const { return format_; }
  bool isEmpty() const { return pixels_.empty(); }
  // True when the source carried an alpha channel (PNG with alpha or tRNS).
  bool hasAlpha() const { return hasAlpha_; }
  bool hasPremultipliedAlpha() const { return premultiplied_; }
  // Multiplies colour by alpha in place (once).
  void premultiplyAlpha();
  // The path given to initWithFile, for log lines.
  const std::string& getFilePath() const { return path_; }

  static Format detectFormat(const unsigned char* data, size_t length);

 private:
  bool decodePNG(const unsigned char* data, size_t length);
  bool decodeJPEG(const unsigned char* data, size_t length);
  void clear();
  const char* name() const;
  // The pixels with straight alpha for saving (converted into `scratch` when
  // premultiplied), or null after a log line when there is nothing to save.
  const unsigned char* pixelsToSave(const std::string& path,
                                    std::vector<unsigned char>& scratch) const;

  std::vector<unsigned char> pixels_;
  int width_ = 0;
  int height_ = 0;
  Format format_ = Format::Unknown;
  bool hasAlpha_ = false;
  bool premultiplied_ = false;
  std::string path_;
};

}  // namespace engine
