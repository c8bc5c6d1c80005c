#pragma once

#include <string>
#include <vector>

/** Minimal RIFF WAVE reading (16/24/32-bit PCM, 32-bit float) and writing (32-bit float). */
struct WavData
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
};

bool readWav (const std::string& path, WavData& data, std::string& error);
bool writeWav (const std::string& path, const WavData& data);
