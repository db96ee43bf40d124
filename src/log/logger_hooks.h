// The logging client's single transport slots (logger creation, sent messages) and who holds them.
// Each slot calls the logger that took it last, as long as that logger lives.
#pragma once

#include <atomic>
#include <memory>

class tLogTest;

namespace trak_hooks {

using THandle = std::shared_ptr<std::atomic<tLogTest*>>;

// The logger whose AfterLoggerCreate the transport calls for a new connection object.
void InstallLoggerCreateOwner(const THandle& logger);
// The logger whose gSent the transport calls after every message.
void InstallSentOwner(const THandle& logger);
// flog without starting anything; nullptr before start-up.
tLogTest* PeekFlog();

}  // namespace trak_hooks
