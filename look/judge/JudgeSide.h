#pragma once
#include "look/JudgeFailure.h"
#include "look/Look.h"
#include "picture/Orientation.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The helper program's side of judging by look: decoders and the model. Linked only into
// vexilo-judge (and its tests), never into the window's program.
namespace vx {

// The pixels of a picture seen upright that the model's resize reads (at most two rows and
// two columns for each of its input's rows and columns): `width` x `height` the whole
// picture's size, `rows` and `columns` those read (ascending, each once), `pixels` their
// RGB, columns.size() pixels for each row in turn.
struct LookSamples {
    int width = 0;
    int height = 0;
    std::vector<int> rows, columns;
    std::vector<std::uint8_t> pixels;
};

// The picture model (ONNX, run with OpenCV's DNN module).
class LookModel {
public:
    LookModel();
    ~LookModel();
    // False with a reason (for the helper's answer: its code in `failure`, the library's
    // words in `error`) when the file is missing, damaged or another network.
    bool Load(const std::string& path, std::string* error, JudgeFailure* failure = nullptr);
    bool Loaded() const;
    // The five probabilities for a picture of any size, as nsfwjs's classify makes them:
    // scaled to 0..1, resized to 224 x 224 (bilinear, corners aligned); the model itself
    // maps its input to -1..1.
    LookProbabilities Classify(const RgbImage& image);
    // The same from the pixels the resize reads.
    LookProbabilities Classify(const LookSamples& samples);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The model runs on the calling thread alone from now on (it makes no threads of its own).
void JudgeOnOneThread();

// Where the model file is: beside the program in a build tree, or in the installed data.
// The first that exists of: <program's folder>/look/, <program's folder>/../share/vexilo/look/,
// <program's folder>/../../share/vexilo/look/, the installed data folder; the first of them
// when none does (for the message).
std::string LookModelPath();

// The model's input side, in pixels.
inline constexpr int kLookInputSide = 224;
// The model's input for a picture, as Classify makes it: scaled to 0..1, resized to
// 224 x 224 (bilinear, corners aligned; a picture of that size is taken as it is), three
// planes R, G, B of 224 x 224 floats each into `planes`.
void LookInput(const RgbImage& image, float* planes);
void LookInput(const LookSamples& samples, float* planes);

// The rows (or columns) of a picture `size` pixels high (or wide) that the resize reads,
// ascending, each once.
std::vector<int> LookSourcePositions(int size);

// The pixels of a whole picture the resize reads.
LookSamples LookSamplesOf(const RgbImage& image);

// Decodes a picture from an open regular file (read from its start, format by content) as
// a person sees it: at full size, turned upright as its metadata says (EXIF orientation of
// JPEG, TIFF, WebP and PNG; HEIF's own turns and mirrors), transparent parts over white;
// the first frame of an animation. Bounded in work and memory: a picture whose decode would
// cost more (over 32 megapixels, or a JPEG over its work budget) is not decoded. False
// when it is not a picture that decodes within the bounds.
bool DecodePictureForLook(int fd, RgbImage* out);

// The pixels the model's resize reads of the picture DecodePictureForLook makes, the same
// values, without making the whole picture: a JPEG's inverse DCT and colour conversion
// only where they are read, and no full-size copy of any picture. Bounded as
// DecodePictureForLook; false where it is false.
bool SamplePictureForLook(int fd, LookSamples* out);

// Large buffers (a picture's pixels, a JPEG's coefficients) are taken from the heap and kept
// there once freed, so the next picture reuses pages already touched: a fresh page costs a
// fault, and on some virtual machines the faults of one 12-megapixel picture's buffers
// take longer than its decode. Called by the decoders themselves; once per process.
void KeepPictureMemory();

// A stored picture of `width` x `height` into `out`, turned as `orientation` says to be
// seen upright: `band(y, rows, rgb)` writes the stored rows y .. y + rows - 1 into `rgb` as
// tight 3-byte RGB rows. False (and nothing asked of `band`) beyond 32 megapixels.
bool TurnedRgb(int width, int height, Orientation orientation,
               const std::function<void(int y, int rows, std::uint8_t* rgb)>& band, RgbImage* out);

} // namespace vx
