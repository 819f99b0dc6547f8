# Builds the Windows single instance and opener with the mingw-w64 cross compiler: they cannot run
# here, but they must compile. Called by ctest with CXX, SRC and OUT.
file(MAKE_DIRECTORY "${OUT}")
set(units platform/win32/single_instance.cpp platform/win32/opener.cpp platform/win32/utf.cpp
          platform/start_message.cpp)
set(objects)
foreach(unit IN LISTS units)
  string(REPLACE "/" "_" object "${unit}.o")
  execute_process(
    COMMAND "${CXX}" -std=c++20 -Wall -Wextra -Wpedantic -Werror -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00
            -I "${SRC}" -c "${SRC}/${unit}" -o "${OUT}/${object}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${unit} does not build for Windows")
  endif()
  list(APPEND objects "${OUT}/${object}")
endforeach()
# And they link into a Windows program against the system libraries they name.
execute_process(
  COMMAND "${CXX}" -std=c++20 -municode -mwindows -DUNICODE -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 -I "${SRC}"
          "${SRC}/platform/win32/link_check.cpp" ${objects} -o "${OUT}/link_check.exe" -lshell32 -luser32
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Windows units do not link")
endif()
