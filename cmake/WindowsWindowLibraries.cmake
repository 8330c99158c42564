# GLFW 3.3.8 (its Win32 and WGL back-end) and Dear ImGui 1.86 (with its
# GLFW and OpenGL 3 back-ends) compiled from Debian's source packages for
# the Windows programs that open a window, as GLEW is: Debian packages no
# mingw build of either. scripts/build-windows.sh fetches and checks them.
# Left out, with a note, when the sources are not given.
set(FX_GLFW_SOURCE_DIR "" CACHE PATH "GLFW 3.3.8 source tree (apt-get source glfw3)")
set(FX_IMGUI_SOURCE_DIR "" CACHE PATH "Dear ImGui 1.86 source tree (apt-get source imgui)")
if(NOT EXISTS "${FX_GLFW_SOURCE_DIR}/src/win32_window.c" OR
   NOT EXISTS "${FX_IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp")
  message(STATUS "No GLFW or Dear ImGui sources (FX_GLFW_SOURCE_DIR, FX_IMGUI_SOURCE_DIR): "
    "Windows programs with a window left out")
  return()
endif()

set(glfw_src ${FX_GLFW_SOURCE_DIR}/src)
add_library(fx_glfw STATIC
  ${glfw_src}/context.c ${glfw_src}/init.c ${glfw_src}/input.c ${glfw_src}/monitor.c
  ${glfw_src}/vulkan.c ${glfw_src}/window.c
  ${glfw_src}/win32_init.c ${glfw_src}/win32_joystick.c ${glfw_src}/win32_monitor.c
  ${glfw_src}/win32_time.c ${glfw_src}/win32_thread.c ${glfw_src}/win32_window.c
  ${glfw_src}/wgl_context.c ${glfw_src}/egl_context.c ${glfw_src}/osmesa_context.c)
# As GLFW's own build for Win32 defines them.
target_compile_definitions(fx_glfw PRIVATE _GLFW_WIN32 UNICODE _UNICODE)
target_compile_options(fx_glfw PRIVATE -w)  # not our code
target_include_directories(fx_glfw SYSTEM PUBLIC ${FX_GLFW_SOURCE_DIR}/include)
# shell32 for dropped files; the rest GLFW loads itself when it is there.
target_link_libraries(fx_glfw PUBLIC gdi32 user32 shell32)

add_library(fx_imgui STATIC
  ${FX_IMGUI_SOURCE_DIR}/imgui.cpp ${FX_IMGUI_SOURCE_DIR}/imgui_demo.cpp
  ${FX_IMGUI_SOURCE_DIR}/imgui_draw.cpp ${FX_IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${FX_IMGUI_SOURCE_DIR}/imgui_widgets.cpp ${FX_IMGUI_SOURCE_DIR}/misc/cpp/imgui_stdlib.cpp
  ${FX_IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp
  ${FX_IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp)
target_compile_options(fx_imgui PRIVATE -w)
# Included as with Debian's package: <imgui.h>, <imgui_stdlib.h> and
# <backends/imgui_impl_glfw.h>.
target_include_directories(fx_imgui SYSTEM PUBLIC ${FX_IMGUI_SOURCE_DIR} ${FX_IMGUI_SOURCE_DIR}/misc/cpp)
target_link_libraries(fx_imgui PUBLIC fx_glfw opengl32)
set(FX_WINDOW_LIBRARIES ON)
