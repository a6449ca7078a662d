#pragma once
// Which backend the layer runs on, chosen once at start: the real one (SDL2:
// window, keyboard, presentation, sound device) or the test one (no window, no
// device; driven by tests through platform/test_backend.h).
enum class BackendKind {
    Real,
    Test
};

void UseBackend(BackendKind kind);
