#pragma once
// Small films made on the spot with FFmpeg's libraries, for the judging helper's tests and
// benchmarks.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

struct FilmSpec {
    std::string container = "mp4";   // a muxer's short name: mp4, avi, matroska
    std::string codec = "mpeg4";     // an encoder's name
    int width = 64;
    int height = 64;
    int fps = 1;
    int frames = 8;
    int gop = 1;                     // a key frame every `gop` frames
    // Frame i is colours[i % size], flat; or, `textured`, a moving pattern as a camera gives.
    std::vector<std::array<std::uint8_t, 3>> colours{{200, 40, 40}};
    bool textured = false;
    int extraTracks = 0;             // more video tracks that never get a packet
    bool audioOnly = false;          // `frames` seconds of silence and no picture at all
    std::vector<std::pair<std::string, std::string>> options;   // the encoder's
    // A white square over the top left quarter of every frame, so that a turn shows.
    bool marked = false;
    // The stream's display matrix (nine values: 16.16 fixed point, the last column 2.30),
    // written when given; av_display_rotation_set and av_display_matrix_flip make them.
    std::vector<std::int32_t> displayMatrix;
};

// Writes the film; false with a reason when FFmpeg refuses.
bool WriteFilm(const std::string& path, const FilmSpec& spec, std::string* error = nullptr);

// Colour i of a run of frames told apart by their red: 16 * i + 8.
std::vector<std::array<std::uint8_t, 3>> NumberedColours(int count);

} // namespace vxtest
