#pragma once
// Dark-current correction: the profile a channel records with the laser
// blocked (detector dark current, electronic offset and its range-dependent
// pattern) subtracted from every profile of that channel.
//
// The dark profile of a channel is the shot-weighted mean per shot of its
// dark datasets,
//   D_i = sum_j n_j d_ij / sum_j n_j,
// in the unit of the channel (analog mV per shot, photon counting counts
// per shot, after the dead-time correction), and every profile becomes
//   s'_i = s_i - D_i.
// Source: G. D'Amico et al., "EARLINET Single Calculus Chain - technical -
// Part 1: Pre-processing of raw lidar data", Atmos. Meas. Tech. 9, 491-507
// (2016), section on the electronic background (dark measurement)
// correction.
#include "database/licel/LicelAveraging.h"
#include "database/licel/LicelFile.h"

#include <map>
#include <span>
#include <string>
#include <vector>

// The settings a dark dataset must share with the channel it corrects.
bool SameChannelSettings(const LICEL_DATASET& a, const LICEL_DATASET& b);

// The dark profiles of the channels, by descriptor.
struct LICEL_DARK_SET {
    struct Channel {
        LICEL_DATASET settings;    // of the first dark dataset (raw empty)
        SHOT_WEIGHTED_SUM sum;
        std::vector<float> mean;   // filled by FinishDarkSet
    };
    std::map<std::string, Channel> byDescriptor;
};

// Adds a dark dataset's profile per shot (already dead-time corrected for
// photon counting). False and a message when its settings differ from the
// channel's first dark dataset (the dataset is then not used).
bool AddDarkDataset(LICEL_DARK_SET& set, const LICEL_DATASET& d, std::span<const float> perShot, std::string& error);

// Computes the mean profile of every channel.
void FinishDarkSet(LICEL_DARK_SET& set);

// s_i -= D_i bin by bin; the profiles must have the same length.
void SubtractDark(std::span<float> signal, std::span<const float> dark);
