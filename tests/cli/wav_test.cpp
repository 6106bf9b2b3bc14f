// The runner's --wav output, from tiny programs built here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "cli/commands.h"
#include "cli/headless_host.h"
#include "cli/wav.h"

namespace {

namespace fs = std::filesystem;

// A mapper-0 image: 16 KB of program (seen at $8000 and $C000) starting at
// $C000 with `code`, then spinning; 8 KB of blank patterns.
std::string write_image(const std::string& name, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> prg(0x4000, 0xEA);
    size_t at = 0;
    for (uint8_t b : code) prg[at++] = b;
    const uint16_t spin = static_cast<uint16_t>(0xC000 + at);
    prg[at++] = 0x4C;  // JMP spin
    prg[at++] = spin & 0xFF;
    prg[at++] = spin >> 8;
    const uint16_t rti = static_cast<uint16_t>(0xC000 + at);
    prg[at++] = 0x40;
    const uint16_t vectors[3] = {rti, 0xC000, rti};  // NMI, reset, IRQ
    for (int i = 0; i < 3; ++i) {
        prg[0x3FFA + 2 * i] = vectors[i] & 0xFF;
        prg[0x3FFB + 2 * i] = vectors[i] >> 8;
    }
    const fs::path path = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".nes");
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(prg.data()), static_cast<std::streamsize>(prg.size()));
    const std::vector<char> chr(0x2000, 0);
    out.write(chr.data(), static_cast<std::streamsize>(chr.size()));
    return path.string();
}

std::vector<uint8_t> store(uint16_t address, uint8_t value) {
    return {0xA9, value, 0x8D, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)};
}

struct Recording {
    int exit_code;
    SF_INFO info;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> file;
};

Recording record(const std::string& name, const std::vector<uint8_t>& code, uint64_t frames) {
    const std::string rom = write_image(name, code);
    const std::string wav = rom + ".wav";
    RunOptions options;
    options.frames = frames;
    options.wav = wav;
    std::ostringstream out;
    Recording r{};
    r.exit_code = cli_run(rom, options, out);
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &r.info);
    if (f) {
        r.samples.resize(static_cast<size_t>(r.info.frames));
        r.samples.resize(static_cast<size_t>(sf_read_raw(f, r.samples.data(), r.info.frames)));
        sf_close(f);
    }
    std::ifstream in(wav, std::ios::binary);
    r.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(rom);
    fs::remove(wav);
    return r;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(Wav, PulseAt0FEHasItsPitchOverOneSecond) {
    std::vector<uint8_t> code;
    for (auto [address, value] : {std::pair<uint16_t, uint8_t>{0x4015, 0x01},
                                  {0x4000, 0xBF},  // half duty, hold, volume 15
                                  {0x4001, 0x00},
                                  {0x4002, 0xFE},
                                  {0x4003, 0x00}}) {
        auto s = store(address, value);
        code.insert(code.end(), s.begin(), s.end());
    }
    const Recording r = record("wav-pulse", code, 61);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.info.samplerate, 44100);
    ASSERT_EQ(r.info.channels, 1);
    ASSERT_EQ(r.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    ASSERT_EQ(r.samples.size(), 61u * 735);

    // The header a plain RIFF reader expects.
    ASSERT_GE(r.file.size(), 44u);
    EXPECT_EQ(std::string(r.file.begin(), r.file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(r.file, 4), r.file.size() - 8);
    EXPECT_EQ(std::string(r.file.begin() + 8, r.file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le16(r.file, 20), 1);      // PCM
    EXPECT_EQ(le16(r.file, 22), 1);      // mono
    EXPECT_EQ(le32(r.file, 24), 44100u);
    EXPECT_EQ(le32(r.file, 28), 44100u);  // bytes per second
    EXPECT_EQ(le16(r.file, 32), 1);      // block align
    EXPECT_EQ(le16(r.file, 34), 8);

    // One pulse at full volume, mixed with four silent channels.
    for (uint8_t s : r.samples) ASSERT_TRUE(s == 0 || s == 51) << int{s};

    // Rising edges within the first second: their spacing is the period the
    // register asks for, 2^29 / (pulse_rate / $0FE) samples (about 440 Hz).
    std::vector<size_t> rises;
    for (size_t i = 1; i < 44100; ++i)
        if (r.samples[i] && !r.samples[i - 1]) rises.push_back(i);
    ASSERT_GT(rises.size(), 400u);
    const double period = 536870912.0 / (1361786880u / 0xFE);
    const double span = static_cast<double>(rises.back() - rises.front());
    EXPECT_NEAR(span, period * static_cast<double>(rises.size() - 1), 1.0);
    EXPECT_NEAR(44100.0 / period, 440.4, 0.1);
}

TEST(Wav, SilentProgramGivesAllZeroSamples) {
    const Recording r = record("wav-silent", {}, 10);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.samples.size(), 10u * 735);
    for (uint8_t s : r.samples) ASSERT_EQ(s, 0);
}

TEST(Wav, UnwritableFileIsRefused) {
    const std::string rom = write_image("wav-refused", {});
    RunOptions options;
    options.frames = 1;
    options.wav = (fs::temp_directory_path() / "no-such-folder-corvane" / "out.wav").string();
    std::ostringstream out;
    EXPECT_EQ(cli_run(rom, options, out), 2);
    fs::remove(rom);
}

TEST(Wav, WriterMixesTheLastRender) {
    const fs::path path = fs::temp_directory_path() / ("wav-direct-" + std::to_string(getpid()) + ".wav");
    ASSERT_TRUE(wav_open(path.string()));
    for (int ch = 0; ch < 5; ++ch)
        for (int i = 0; i < APU_BLOCK_SIZE; ++i) apu_blocks[ch][i] = 0;
    apu_blocks[0][3] = 255;
    apu_blocks[3][3] = 15;
    apu_blocks[4][3] = 30;
    wav_write_frame(APU_BLOCK_SIZE);
    ASSERT_TRUE(wav_close());
    EXPECT_EQ(wav_samples_written(), uint64_t{APU_BLOCK_SIZE});
    SF_INFO info{};
    SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> samples(APU_BLOCK_SIZE);
    EXPECT_EQ(sf_read_raw(f, samples.data(), APU_BLOCK_SIZE), APU_BLOCK_SIZE);
    sf_close(f);
    fs::remove(path);
    EXPECT_EQ(samples[3], (255 + 15 + 30) / 5);
    EXPECT_EQ(samples[2], 0);
}

}  // namespace
