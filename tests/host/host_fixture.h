// Shared set-up for the host tests: a clean fake platform and host state, and
// tiny iNES images made on the spot.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "platform/fake/fake.h"

struct ImageShape {
    int prg_count = 2;
    int chr_count = 1;
    uint8_t flags6 = 0x01;  // vertical mirroring, mapper 0
    uint8_t flags7 = 0x00;
};

// Writes an image whose program loops forever at $8000; returns its path.
std::string make_image(const std::string& name, const ImageShape& shape = {});

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up sequence with this command line; the message loop ends as
    // soon as the queue is empty, leaving the emulation running.
    int start(const std::wstring& command_line);
    int start(const std::string& image_path);
    // Frames drawn so far, and waiting for more of them.
    bool wait_frames(int more);
    bool emulation_stands_still();

    std::string dir;
};

std::wstring widen(const std::string& text);
