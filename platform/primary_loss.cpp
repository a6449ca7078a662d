// The primary's lost state.
#include "platform/primary_loss.h"

namespace {

bool primaryLost = false;

}  // namespace

void SetPrimaryLostState(bool lost)
{
    primaryLost = lost;
}

bool PrimaryLostState()
{
    return primaryLost;
}
