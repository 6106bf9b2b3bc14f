#include "cli/wav.h"

#include <sndfile.h>

#include "apu/apu.h"
#include "cli/headless_host.h"

std::string wav_last_error;

namespace {

SNDFILE* wav_file;
uint64_t wav_samples;
bool wav_failed;
uint8_t wav_block[APU_BLOCK_SIZE];

}  // namespace

bool wav_open(const std::string& path) {
    if (wav_file) wav_close();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    wav_file = sf_open(path.c_str(), SFM_WRITE, &info);
    wav_samples = 0;
    wav_failed = false;
    if (!wav_file) {
        wav_last_error = sf_strerror(nullptr);
        return false;
    }
    wav_last_error.clear();
    return true;
}

void wav_write_frame(int samples) {
    if (!wav_file || wav_failed) return;
    if (samples > APU_BLOCK_SIZE) samples = APU_BLOCK_SIZE;
    if (samples <= 0) return;
    for (int i = 0; i < samples; ++i) wav_block[i] = apu_mix(i);
    // For unsigned 8-bit PCM the raw bytes are the samples themselves.
    if (sf_write_raw(wav_file, wav_block, samples) != samples) {
        wav_failed = true;
        wav_last_error = sf_strerror(wav_file);
        return;
    }
    wav_samples += static_cast<uint64_t>(samples);
}

void wav_attach() {
    headless_callbacks.on_sound = [](int samples, const uint8_t* const*) { wav_write_frame(samples); };
}

bool wav_close() {
    if (!wav_file) return !wav_failed;
    // Closing rewrites the header's sizes.
    if (sf_close(wav_file) != 0 && !wav_failed) {
        wav_failed = true;
        wav_last_error = "cannot finish the file";
    }
    wav_file = nullptr;
    return !wav_failed;
}

uint64_t wav_samples_written() { return wav_samples; }
