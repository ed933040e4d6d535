#pragma once
// Local automation's transport: any number of clients, each sending requests
// a line at a time and getting one answer line for each, in order.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvessa::platform {

// The longest request line taken, without its line end.
inline constexpr std::size_t kMostRequestLineBytes = std::size_t{1} << 20;

struct RequestLine {
  // Without its line end ("\n", or "\r\n"); empty when tooLong.
  std::string_view text;
  // The line went over kMostRequestLineBytes: its bytes were dropped.
  bool tooLong = false;
};

// Gives the answer line (without its line end) for a request line.
using AnswerRequest = std::function<std::string(const RequestLine& request)>;

class LineServer {
 public:
  LineServer() = default;
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;
  // Stops listening, closes every client (answers already given are sent
  // first, as far as the client takes them at once) and removes its address.
  virtual ~LineServer() = default;

  // Where clients connect.
  virtual const std::string& address() const = 0;
  virtual std::size_t clientCount() const = 0;
};

}  // namespace orvessa::platform
