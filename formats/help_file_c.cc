// The C interface of the reader (korvan/help_file_c.h): each handle holds
// what the C++ reader gives, and every call catches what the C++ side
// throws (only std::bad_alloc can be), so that nothing unwinds into C.
#include "korvan/help_file_c.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvan/help_file_reader.h"

struct korvan_help_file {
  std::FILE* opened = nullptr;  // closed with the handle; not a caller's
  korvan::HelpFileSource source;
};

struct korvan_help_text {
  korvan_help_state state = KORVAN_HELP_READ_ERROR;
  std::vector<std::string> lines;
  std::string message;
};

namespace {

// The text of a null korvan_help_text, which needs no memory.
constexpr const char* kNoMemoryMessage = "Fehler: nicht genug Speicher";

korvan_help_state c_state(korvan::HelpTextState state) {
  switch (state) {
    case korvan::HelpTextState::kDefined:
      return KORVAN_HELP_DEFINED;
    case korvan::HelpTextState::kUndefined:
      return KORVAN_HELP_UNDEFINED;
    case korvan::HelpTextState::kBroken:
      return KORVAN_HELP_BROKEN;
    case korvan::HelpTextState::kNoSuchNumber:
      return KORVAN_HELP_NO_SUCH_NUMBER;
    case korvan::HelpTextState::kNoIndex:
      return KORVAN_HELP_NO_INDEX;
    case korvan::HelpTextState::kReadError:
      return KORVAN_HELP_READ_ERROR;
    case korvan::HelpTextState::kTooLong:
      return KORVAN_HELP_TOO_LONG;
    case korvan::HelpTextState::kReading:
      // read_help_text reads a text to its end; it never stops reading.
      break;
  }
  return KORVAN_HELP_READ_ERROR;
}

// A handle reading `input` (a stream or bytes), which closes `opened` when
// it is freed; null where memory runs out.
template <typename Input>
korvan_help_file* new_help_file(Input input, std::FILE* opened) {
  try {
    std::unique_ptr<korvan_help_file> file(new korvan_help_file);
    file->source = korvan::help_file_source(input);
    file->opened = opened;
    return file.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

korvan_help_file* korvan_help_file_open(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return nullptr;
  // The reader's blocks are the only buffer.
  (void)std::setvbuf(stream, nullptr, _IONBF, 0);
  korvan_help_file* file = new_help_file(stream, stream);
  if (file == nullptr) (void)std::fclose(stream);
  return file;
}

korvan_help_file* korvan_help_file_from_stream(FILE* stream) {
  // A null stream gives a source that has failed.
  return new_help_file(stream, nullptr);
}

korvan_help_file* korvan_help_file_from_memory(const void* bytes, size_t size) {
  const std::string_view view =
      bytes == nullptr
          ? std::string_view()
          : std::string_view(static_cast<const char*>(bytes), size);
  return new_help_file(view, nullptr);
}

void korvan_help_file_free(korvan_help_file* file) {
  if (file == nullptr) return;
  // Read only: nothing of the file is lost if closing fails.
  if (file->opened != nullptr) (void)std::fclose(file->opened);
  delete file;
}

korvan_help_text* korvan_help_text_read(korvan_help_file* file, int number) {
  try {
    std::unique_ptr<korvan_help_text> text(new korvan_help_text);
    korvan::HelpTextState state = korvan::HelpTextState::kReadError;
    if (file != nullptr) {
      korvan::HelpText read = korvan::read_help_text(file->source, number);
      state = read.state;
      text->lines = std::move(read.records);
    }
    text->state = c_state(state);
    text->message = korvan::state_message(state, number);
    return text.release();
  } catch (...) {
    return nullptr;
  }
}

korvan_help_state korvan_help_text_state(const korvan_help_text* text) {
  return text == nullptr ? KORVAN_HELP_NO_MEMORY : text->state;
}

size_t korvan_help_text_line_count(const korvan_help_text* text) {
  return text == nullptr ? 0 : text->lines.size();
}

const char* korvan_help_text_line(const korvan_help_text* text, size_t index,
                                  size_t* length) {
  if (text == nullptr || index >= text->lines.size()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  const std::string& line = text->lines[index];
  if (length != nullptr) *length = line.size();
  return line.c_str();
}

const char* korvan_help_text_message(const korvan_help_text* text) {
  return text == nullptr ? kNoMemoryMessage : text->message.c_str();
}

void korvan_help_text_free(korvan_help_text* text) { delete text; }

}  // extern "C"
