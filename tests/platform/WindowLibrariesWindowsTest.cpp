// GLFW and Dear ImGui as the Windows build compiles them from Debian's
// source packages (cmake/WindowsWindowLibraries.cmake): a window with a GL
// 4.1 core context through WGL, and a panel drawn into it, as a preview
// window needs.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kPanelWidth = 200;
constexpr int kPanelHeight = 120;
constexpr int kMargin = 20;

TEST(WindowLibraries, AWindowWithAPanelDraws) {
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(320, 240, "fxrun", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    glfwMakeContextCurrent(window);
    EXPECT_GE(glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR), 4);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplGlfw_InitForOpenGL(window, true));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 410"));
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    // The first frame builds the font atlas; the panel is there from then on.
    for (int frame = 0; frame < 3; ++frame) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kPanelWidth, kPanelHeight));
        ImGui::Begin("Parameters");
        ImGui::Button("Reset all");
        ImGui::End();
        ImGui::Render();
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        pixels.assign(size_t(width) * height * 4, 0);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glfwSwapBuffers(window);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    // GL's rows run bottom-up: the panel is in the top-left corner.
    int lit = 0, litOutside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(size_t(height - 1 - y) * width + x) * 4];
            const bool on = p[0] > 8 || p[1] > 8 || p[2] > 8;
            if (x < kPanelWidth && y < kPanelHeight) lit += on;
            else if (x >= kPanelWidth + kMargin || y >= kPanelHeight + kMargin) litOutside += on;
        }
    }
    EXPECT_GT(lit, kPanelWidth * kPanelHeight / 2) << "the panel was not drawn";
    EXPECT_EQ(litOutside, 0) << "drawn outside the panel";

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
}

}  // namespace
