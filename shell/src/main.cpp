// tarvel-budget: the desktop shell on WebKitGTK.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "lib.h"
#include "platform/gtk/gtk_env.h"

int main(int argc, char** argv) {
  platform::StartMessage start;
  std::vector<char> folder(4096);
  // A failed getcwd(), for example on a path too long for the 4096-byte buffer, leaves
  // working_folder as StartMessage initialises it.
  if (::getcwd(folder.data(), folder.size()) != nullptr) start.working_folder = folder.data();
  start.arguments.assign(argv, argv + argc);
  platform::gtk::GtkEnv env;
  return shell::Run(env, start, std::cerr);
}
