#pragma once
// The commands scenes send through OnEvent: how an event's two texts become
// a command word and an argument, and the table of commands, compared in
// order, the first match winning.

#include <span>
#include <string>
#include <string_view>

namespace orvessa::host {

class COVOnline;

// A scene event as the dispatcher takes it.
struct SceneEvent {
  std::string command;   // the command word, lower-cased
  std::string argument;  // the argument with its quotes removed
};

// The command word is the text between the first apostrophe and the next
// one, else between the first two double quotes, else the whole text (also
// when the closing quote is missing), lower-cased. The argument loses every
// apostrophe when it holds one, else every double quote; nothing else.
SceneEvent DecodeSceneEvent(std::string_view command, std::string_view argument);

// What is checked of a command before it runs, by whose content sent it
// (platform::ContentSource); a refusal is a line for the user.
enum SceneCommandRules : unsigned {
  kAnyScene = 0,
  // Only the program's own scenes and the user's local ones may send it
  // (the drop store, the user's own programs).
  kUsersOwnOnly = 1,
  // The argument is an address: web content may name a local file only
  // where it may read it itself.
  kNamesAddress = 2,
  // It starts a program: within the control's ProgramStartLimit.
  kStartsProgram = 4,
};

// One row of the command table. A row whose condition does not hold does
// nothing (it does not fall through to the unknown-command message).
struct SceneCommand {
  const char* name;
  bool (*condition)(const COVOnline& control, const std::string& argument);  // null: always
  void (*run)(COVOnline& control, const std::string& argument);
  unsigned rules;  // SceneCommandRules
};

// The table, in the order commands are compared.
std::span<const SceneCommand> SceneCommands();

// The message for a command word that is in no row.
std::string UnknownCommandMessage(const std::string& command);

}  // namespace orvessa::host
