#pragma once
// Forgets the open device (a test starting afresh).
void ResetWaveOutState();
