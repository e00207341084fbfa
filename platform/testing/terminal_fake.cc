/*
 * Serves scripted bytes from queues and counts how the terminal is used, so that tests can check
 * the calls afterwards.
 */
#include "platform/testing/terminal_fake.h"

namespace querno::platform {

void FakeTerminal::resume() {
  if (redraw_) redraw_();
}

void FakeTerminal::write(std::string_view bytes) {
  if (present_) output_.append(bytes);
}

void FakeTerminal::set_raw_mode(bool raw) {
  // Setting the mode already in force is not counted as a change.
  if (raw != raw_) ++raw_mode_changes_;
  raw_ = raw;
}

std::optional<CursorPosition> FakeTerminal::query_cursor(std::chrono::milliseconds) {
  ++query_count_;
  // A query flushes pending output even when no terminal is present.
  flush();
  if (!present_) return std::nullopt;
  return report_;
}

std::optional<unsigned char> FakeTerminal::read_byte(std::optional<std::chrono::milliseconds>) {
  // Misuse is counted before the queue is looked at, so a read that finds nothing counts too.
  if (!reading_keys_) ++reads_outside_key_reading_;
  if (!raw_) ++reads_without_raw_mode_;
  if (input_.empty()) return std::nullopt;
  unsigned char byte = input_.front();
  input_.pop_front();
  return byte;
}

void FakeTerminal::discard_input() {
  ++discard_count_;
  input_.clear();
}

std::optional<unsigned char> FakeStandardStreams::read_input_byte() {
  if (input_.empty()) return std::nullopt;
  // The entry is taken off the queue before its callback runs, so a callback may add input itself.
  InputByte next = std::move(input_.front());
  input_.pop_front();
  if (next.on_read) next.on_read();
  return next.byte;
}

}  // namespace querno::platform
