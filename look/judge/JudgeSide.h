#pragma once
#include "look/JudgeFailure.h"
#include "look/Look.h"
#include <memory>
#include <string>

// The helper program's side of judging by look: decoders and the model. Linked only into
// vexilo-judge (and its tests), never into the window's program.
namespace vx {

// The picture model (ONNX, run with OpenCV's DNN module).
class LookModel {
public:
    LookModel();
    ~LookModel();
    // False with a reason (for the helper's answer: its code in `failure`, the library's
    // words in `error`) when the file is missing, damaged or another network.
    bool Load(const std::string& path, std::string* error, JudgeFailure* failure = nullptr);
    bool Loaded() const;
    // The five probabilities for a picture of any size: resized to 224 x 224 (bilinear,
    // corners aligned), scaled to 0..1.
    LookProbabilities Classify(const RgbImage& image);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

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

// Decodes a picture from an open regular file (read from its start, format by content),
// bounded in work and memory; JPEG at the smallest DCT scale whose short side is still at
// least 224 px; first frame of an animation. False when it is not a picture that decodes.
bool DecodePictureForLook(int fd, RgbImage* out);

} // namespace vx
