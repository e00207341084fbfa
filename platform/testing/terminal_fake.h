// Fakes of the terminal and the standard streams for tests: they record what
// is written and serve scripted input.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace querno::platform {

class FakeTerminal final : public Terminal {
 public:
  FakeTerminal() = default;

  // --- Configuration ------------------------------------------------------
  void set_present(bool present) { present_ = present; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  void set_size(TerminalSize size) { size_ = size; }
  void set_traits(TerminalTraits traits) { traits_ = std::move(traits); }
  // What every later query_cursor() gives (nullopt: no report arrives).
  void set_cursor_report(std::optional<CursorPosition> report) { report_ = report; }
  // Bytes that read_byte() serves, after those added before.
  void add_input(std::string_view bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }

  // --- What the code under test did ---------------------------------------
  // Every byte written, flushed or not.
  const std::string& output() const { return output_; }
  // The bytes written up to the last flush().
  std::string flushed_output() const { return output_.substr(0, flushed_length_); }
  // True when everything written has been flushed.
  bool all_flushed() const { return flushed_length_ == output_.size(); }
  void clear_output() {
    output_.clear();
    flushed_length_ = 0;
  }
  bool raw() const { return raw_; }
  bool reading_keys() const { return reading_keys_; }
  // Calls of read_byte() while set_reading_keys(true) was not in force.
  int reads_outside_key_reading() const { return reads_outside_key_reading_; }
  int raw_mode_changes() const { return raw_mode_changes_; }
  int query_count() const { return query_count_; }
  // How many reads came while the terminal was not in raw mode.
  int reads_without_raw_mode() const { return reads_without_raw_mode_; }
  int discard_count() const { return discard_count_; }
  std::size_t input_left() const { return input_.size(); }
  // Runs the resume handler, as after a stop and continue.
  void resume();

  // --- Terminal -----------------------------------------------------------
  bool present() const override { return present_; }
  bool utf8() const override { return utf8_; }
  TerminalSize size() override { return size_; }
  const TerminalTraits& traits() const override { return traits_; }
  void write(std::string_view bytes) override;
  void flush() override { flushed_length_ = output_.size(); }
  void set_raw_mode(bool raw) override;
  void set_reading_keys(bool reading) override { reading_keys_ = reading; }
  std::optional<CursorPosition> query_cursor(std::chrono::milliseconds timeout) override;
  // The next scripted byte; nullopt when none is left (a time-out).
  std::optional<unsigned char> read_byte(std::optional<std::chrono::milliseconds> timeout) override;
  void discard_input() override;
  void set_resume_handler(std::function<void()> redraw) override { redraw_ = std::move(redraw); }

 private:
  bool present_ = true;
  bool utf8_ = true;
  TerminalSize size_;
  TerminalTraits traits_;
  std::optional<CursorPosition> report_;
  std::deque<unsigned char> input_;
  std::string output_;
  std::size_t flushed_length_ = 0;
  bool raw_ = false;
  bool reading_keys_ = false;
  int reads_outside_key_reading_ = 0;
  int raw_mode_changes_ = 0;
  int query_count_ = 0;
  int reads_without_raw_mode_ = 0;
  int discard_count_ = 0;
  std::function<void()> redraw_;
};

class FakeStandardStreams final : public StandardStreams {
 public:
  FakeStandardStreams() = default;

  void set_output_is_console(bool console) { output_console_ = console; }
  void set_input_is_console(bool console) { input_console_ = console; }
  void set_error_is_console(bool console) { error_console_ = console; }
  // Bytes that read_input_byte() serves; after them, the end of the input.
  void add_input(std::string_view bytes) {
    for (char byte : bytes) input_.push_back({static_cast<unsigned char>(byte), {}});
  }
  // One byte that runs `on_read` when it is read, as a user who acts on the
  // world (mends a fault) before pressing the key.
  void add_input(char byte, std::function<void()> on_read = {}) {
    input_.push_back({static_cast<unsigned char>(byte), std::move(on_read)});
  }

  // Every byte written to standard output, flushed or not.
  const std::string& output() const { return output_; }
  // Every byte written to standard error.
  const std::string& error_output() const { return error_output_; }
  bool all_flushed() const { return flushed_length_ == output_.size(); }
  void clear_output() {
    output_.clear();
    flushed_length_ = 0;
  }
  std::size_t input_left() const { return input_.size(); }

  bool output_is_console() override { return output_console_; }
  bool input_is_console() override { return input_console_; }
  bool error_is_console() override { return error_console_; }
  void write_output(std::string_view bytes) override { output_.append(bytes); }
  void flush_output() override { flushed_length_ = output_.size(); }
  void write_error(std::string_view bytes) override { error_output_.append(bytes); }
  std::optional<unsigned char> read_input_byte() override;

 private:
  struct InputByte {
    unsigned char byte;
    std::function<void()> on_read;
  };
  bool output_console_ = true;
  bool input_console_ = true;
  bool error_console_ = false;
  std::deque<InputByte> input_;
  std::string output_;
  std::size_t flushed_length_ = 0;
  std::string error_output_;
};

}  // namespace querno::platform
