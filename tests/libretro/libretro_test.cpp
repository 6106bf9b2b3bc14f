// The built libretro core, loaded as a front end loads it: the same pictures
// and sound as the headless runner, snapshots that replay exactly, and the
// loader's messages for images it cannot run.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <libretro.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/state.h"
#include "support/fixtures.h"

namespace {

// What the core hands back, gathered by the callbacks.
struct FrontEnd {
    std::vector<uint16_t> picture;
    std::vector<int16_t> sound;  // left channel only
    std::vector<std::string> messages;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    unsigned pad1 = 0;
};
FrontEnd front;

void log_message(retro_log_level, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    front.messages.emplace_back(text);
}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            front.format = *static_cast<retro_pixel_format*>(data);
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = log_message;
            return true;
        case RETRO_ENVIRONMENT_SET_MESSAGE:
            front.messages.emplace_back(static_cast<const retro_message*>(data)->msg);
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
            return true;
        default: return false;
    }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
    ASSERT_EQ(width, 256u);
    ASSERT_EQ(height, 240u);
    ASSERT_EQ(pitch, 512u);
    const auto* px = static_cast<const uint16_t*>(data);
    front.picture.assign(px, px + width * height);
}

size_t audio(const int16_t* data, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(data[2 * i], data[2 * i + 1]);
        front.sound.push_back(data[2 * i]);
    }
    return frames;
}

class Core : public ::testing::Test {
protected:
    void* so = nullptr;
#define CORE_FN(name) decltype(&::name) name = nullptr
    CORE_FN(retro_set_environment);
    CORE_FN(retro_set_video_refresh);
    CORE_FN(retro_set_audio_sample_batch);
    CORE_FN(retro_set_input_poll);
    CORE_FN(retro_set_input_state);
    CORE_FN(retro_init);
    CORE_FN(retro_deinit);
    CORE_FN(retro_get_system_info);
    CORE_FN(retro_get_system_av_info);
    CORE_FN(retro_load_game);
    CORE_FN(retro_unload_game);
    CORE_FN(retro_run);
    CORE_FN(retro_reset);
    CORE_FN(retro_serialize_size);
    CORE_FN(retro_serialize);
    CORE_FN(retro_unserialize);
    CORE_FN(retro_get_memory_data);
    CORE_FN(retro_get_memory_size);
#undef CORE_FN
    fixtures::TempDir dir;

    void SetUp() override {
        so = dlopen(CORVANE_LIBRETRO_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(so, nullptr) << dlerror();
#define BIND(name) name = reinterpret_cast<decltype(name)>(dlsym(so, #name)); ASSERT_NE(name, nullptr) << #name
        BIND(retro_set_environment);
        BIND(retro_set_video_refresh);
        BIND(retro_set_audio_sample_batch);
        BIND(retro_set_input_poll);
        BIND(retro_set_input_state);
        BIND(retro_init);
        BIND(retro_deinit);
        BIND(retro_get_system_info);
        BIND(retro_get_system_av_info);
        BIND(retro_load_game);
        BIND(retro_unload_game);
        BIND(retro_run);
        BIND(retro_reset);
        BIND(retro_serialize_size);
        BIND(retro_serialize);
        BIND(retro_unserialize);
        BIND(retro_get_memory_data);
        BIND(retro_get_memory_size);
#undef BIND
        front = FrontEnd{};
        retro_set_environment(environment);
        retro_set_video_refresh(video);
        retro_set_audio_sample_batch(audio);
        retro_set_input_poll([] {});
        retro_set_input_state([](unsigned port, unsigned, unsigned, unsigned id) -> int16_t {
            return port == 0 && id == RETRO_DEVICE_ID_JOYPAD_START ? front.pad1 : 0;
        });
        retro_init();
    }
    void TearDown() override {
        if (!so) return;
        retro_deinit();
        dlclose(so);
    }

    bool load(const std::vector<uint8_t>& bytes) {
        retro_game_info game{nullptr, bytes.data(), bytes.size(), nullptr};
        return retro_load_game(&game);
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) retro_run();
    }
    // The hash the headless runner prints, of the core's last picture.
    static uint64_t picture_hash() {
        for (size_t i = 0; i < front.picture.size(); ++i) {
            const unsigned px = front.picture[i];
            frame_buffer[i] = static_cast<uint16_t>(((px >> 1) & 0x7FE0) | (px & 0x1F));
        }
        return cli_picture_hash();
    }
    std::vector<uint8_t> serialize() {
        std::vector<uint8_t> state(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(state.data(), state.size()));
        return state;
    }
};

// The samples of an unsigned 8-bit mono sound file.
std::vector<uint8_t> wav_samples(const std::vector<uint8_t>& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], "data", 4) == 0)
            return {file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(std::min(file.size(), at + 8 + size))};
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST_F(Core, DescribesItself) {
    retro_system_info info{};
    retro_get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Corvane");
    EXPECT_STREQ(info.valid_extensions, "nes");
    EXPECT_FALSE(info.need_fullpath);
    retro_system_av_info av{};
    retro_get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_EQ(av.geometry.base_height, 240u);
    EXPECT_DOUBLE_EQ(av.timing.fps, 60.0);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 44100.0);
}

TEST_F(Core, PictureAndSoundAreTheHeadlessRunners) {
    std::vector<std::string> images = {dir.file("busy.nes")};
    fixtures::write_file(images[0], fixtures::busy_image());
    const std::string roms = fixtures::shared_roms();
    if (!roms.empty()) images.push_back(roms + "/apu_test/apu_test.nes");
    const int frames = 150;
    for (const std::string& path : images) {
        SCOPED_TRACE(path);
        const std::string wav = dir.file("out.wav");
        const fixtures::CliResult r =
            fixtures::run_cli("run " + path + " --frames " + std::to_string(frames) + " --hash --wav " + wav);
        ASSERT_EQ(r.status, 0) << r.out;
        uint64_t want = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "picture: %" SCNx64, &want), 1) << r.out;

        front.sound.clear();
        ASSERT_TRUE(load(fixtures::read_file(path)));
        EXPECT_EQ(front.format, RETRO_PIXEL_FORMAT_RGB565);
        run(frames);
        EXPECT_EQ(picture_hash(), want);
        const std::vector<uint8_t> samples = wav_samples(fixtures::read_file(wav));
        ASSERT_EQ(front.sound.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(front.sound[i], samples[i] * 128) << "sample " << i;
        retro_unload_game();
    }
}

TEST_F(Core, SnapshotsReplayAndForeignOnesAreRefused) {
    ASSERT_TRUE(load(fixtures::busy_image()));
    run(300);
    const std::vector<uint8_t> state = serialize();
    run(300);
    const uint64_t first = picture_hash();
    const std::vector<int16_t> sound_first(front.sound.end() - 735 * 300, front.sound.end());
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    run(300);
    EXPECT_EQ(picture_hash(), first);
    EXPECT_EQ(std::vector<int16_t>(front.sound.end() - 735 * 300, front.sound.end()), sound_first);

    // A front end may hand back a longer buffer than the snapshot.
    std::vector<uint8_t> padded = state;
    padded.resize(state.size() + 64);
    EXPECT_TRUE(retro_unserialize(padded.data(), padded.size()));

    std::vector<uint8_t> truncated(state.begin(), state.end() - 1);
    EXPECT_FALSE(retro_unserialize(truncated.data(), truncated.size()));

    // Taken on another image.
    std::vector<uint8_t> other = fixtures::program_image({0x4C, 0x00, 0x80});
    retro_unload_game();
    ASSERT_TRUE(load(other));
    run(10);
    EXPECT_FALSE(retro_unserialize(state.data(), state.size()));
}

TEST_F(Core, BatteryRamIsTheFrontEndsAndSurvivesReset) {
    ASSERT_TRUE(load(fixtures::busy_image()));
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0x800u);
    retro_unload_game();

    ASSERT_TRUE(load(fixtures::busy_image(0x02)));
    ASSERT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x2000u);
    auto* save = static_cast<uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
    ASSERT_NE(save, nullptr);
    save[5] = 0x5A;  // as a front end puts the game's save file in place
    run(5);
    const auto* ram = static_cast<const uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    EXPECT_NE(ram[0x11], 0);  // the frame counter of the program
    retro_reset();
    EXPECT_EQ(static_cast<uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM))[5], 0x5A);
    EXPECT_EQ(static_cast<const uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM))[0x11], 0);
    run(5);
}

TEST_F(Core, ImagesItCannotRunAreRefusedWithTheLoadersMessages) {
    const std::vector<uint8_t> junk(100, 0x42);
    EXPECT_FALSE(load(junk));
    ASSERT_FALSE(front.messages.empty());
    EXPECT_NE(front.messages.back().find("Unsupported file format."), std::string::npos);

    front.messages.clear();
    EXPECT_FALSE(load(fixtures::ines_image(2, 1, 0x40, 0x10)));  // mapper 20
    bool named = false;
    for (const std::string& m : front.messages) named |= m.find("Mapper #20 is unsupported.") != std::string::npos;
    EXPECT_TRUE(named);
    retro_run();  // nothing loaded: nothing happens

    // Named by path: why the file could not be read comes on a second line.
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{dir.file("missing.nes"), "No such file or directory"}, Case{dir.path().string(), "Is a directory"}}) {
        SCOPED_TRACE(c.path);
        front.messages.clear();
        retro_game_info game{c.path.c_str(), nullptr, 0, nullptr};
        EXPECT_FALSE(retro_load_game(&game));
        ASSERT_FALSE(front.messages.empty());
        EXPECT_EQ(front.messages.back(), std::string("Unsupported file format.\n") + c.reason);
    }
}

}  // namespace
