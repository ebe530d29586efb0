// ScriptTokenizer: splits one line of a host script into words.
//
// Words are separated by blanks; text in double quotes may hold blanks (I/O names such as
// "[P11] Input 5" do), with \" and \\ inside it, and may stand anywhere in a word
// (text="a b" is the word text=a b). A '#' starting a word outside quotes starts a comment.
// That is the whole lexical grammar, kept this small so scripts stay regular and easy to
// generate.
#pragma once

#include <string>
#include <vector>

namespace korvohost {

// False with a reason when a quote is left open or an escape is unknown.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error);

}  // namespace korvohost
