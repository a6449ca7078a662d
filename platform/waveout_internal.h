#pragma once
#include "platform/waveout.h"

// Forgets the open device (a test starting afresh).
void ResetWaveOutState();
// The header the open device plays, none before a write and after a reset.
const WaveHeader* WrittenWaveHeader();
