// The commands every console registers for itself, in the order "?" lists them. "log" and
// "remote" are placeholders here: the shell's sinks replace them in place (keeping their order).
#include <algorithm>
#include <cmath>

#include "Debuger/Console.h"
#include "Debuger/Formatting.h"
#include "Debuger/RemoteProtocol.h"
#include "engine/App.h"
#include "engine/AudioClip.h"
#include "engine/Engine.h"
#include "engine/PreferenceStore.h"
#include "engine/Profiler.h"
#include "engine/Scene.h"
#include "engine/SystemInfo.h"
#include "engine/Texture.h"

namespace Zelvane::Debuger {

namespace {

// Caps the texture listing alone: with 250 textures loaded, "mem" reports a count of 250 and then
// lists the 100 largest. Sounds are listed without a cap.
constexpr std::size_t kTextureListLimit = 100;

/// A line that a diagnostic command prints: an OUTPUT message in the default colour.
void Print(const std::string& line) { Console::Log(line, MessageType::OUTPUT); }

/// Prints assets by in-memory size, largest first, as "name : size mb".
template <class Asset>
void PrintBySize(std::vector<engine::Ref<Asset>> assets, std::size_t limit) {
  // Sorting comes before the cut below, otherwise the cut would drop arbitrary assets instead of
  // the smallest. The vector is a by-value parameter, so reordering and shrinking it touch no one
  // else's list. std::sort is not stable: assets of equal size may come out in either order.
  std::sort(assets.begin(), assets.end(),
            [](const auto& a, const auto& b) { return a->MemorySize() > b->MemorySize(); });
  if (assets.size() > limit) assets.resize(limit);
  // Scaling by 2 to the power -20 turns bytes into mebibytes, so 3,145,728 bytes reach the
  // formatter as 3.
  for (const auto& asset : assets)
    Print(asset->name + " : " + FormatUpToTwoDecimals(static_cast<double>(asset->MemorySize()) * std::ldexp(1.0, -20)) +
          "mb");
}

}  // namespace

void Console::RegisterBuiltInCommands() {
  const std::string engineName = engine::SystemInfo::EngineName();
  // The lower-case form is used just in the label of type 6 under ":", where it is glued to "log";
  // the "2u" description keeps the engine's own spelling.
  std::string lowerEngineName = ToLowerAscii(engineName);
  // Wraps a member function as a command callback. The callback holds a bare `this`, so it must
  // not be called once this console is gone. Handlers receive the whole split line: pieces[0] is
  // the command word and arguments start at index 1.
  auto bind = [this](auto member) {
    return [this, member](const std::vector<std::string>& pieces) { return (this->*member)(pieces); };
  };
  RegisterCommandCallback("clear", bind(&Console::CMDClear), "清除调试信息[Clear All Log]");
  RegisterCommandCallback("sys", bind(&Console::CMDSystemInfo), "显示系统信息[Show System Info]");
  RegisterCommandCallback("?", bind(&Console::CMDHelp), "显示可用命令[Show All CMD]");
  RegisterCommandCallback(
      ":", bind(&Console::CMDShowMessageType),
      "控制显示的消息类型[Control Show Log Type](-1:all,0:normal,1:warn,2:error,3:system,4:input,5:output,6:" +
          lowerEngineName + "log)");
  RegisterCommandCallback("show", bind(&Console::CMDShowCustomMessage),
                          "控制显示自定义消息，默认不显示[Control Show Custom Log Type]");
  RegisterCommandCallback("fps", bind(&Console::CMDShowFPS),
                          "控制显示FPS，0表示不显示,1表示显示fps,2表示也显示fps&内存[Fps Conrtol]");
  RegisterCommandCallback("mem", bind(&Console::CMDShowMemory), "打印当前内存占用列表[Memory Detail Show]");
  // ConsoleSinks registers "log" and "remote" again with the same description texts, so a change
  // of wording here has to be made there too.
  RegisterCommandCallback("log", bind(&Console::CMDStartAsyncLoging), "开启异步写入Log文件");
  RegisterCommandCallback("net", bind(&Console::CMDShowNetMessage), "显示网络信息 消息类型=[Net]");
  RegisterCommandCallback("am", bind(&Console::CMDShowAssetManagerMessage),
                          "显示AssetManager资源管理信息 消息类型=[Asset]");
  RegisterCommandCallback("2u", bind(&Console::CMDSetOutputToEngineMsgType),
                          "设置某些消息类型输出到" + engineName + "的Console,如果输入消息空则清空所有消息设置");
  RegisterCommandCallback("remote", bind(&Console::CMDOpenRemoteConsole), "打开远程控制台，参数port，默认8888");
}

std::optional<std::string> Console::CMDClear(const std::vector<std::string>&) {
  // Clearing comes before the reply is handed back, so "clear" is not among the lines removed.
  ClearLog();
  return "clear";
}

// Each figure goes out as a message of its own through Print; what is returned as the reply is
// just the closing "end.".
std::optional<std::string> Console::CMDSystemInfo(const std::vector<std::string>&) {
  using engine::SystemInfo;
  const engine::Scene scene = engine::SceneManager::GetActiveScene();
  Print(std::string(SystemInfo::EngineName()) + " Ver: " + SystemInfo::EngineVersion());
  Print(std::string("Platform: ") + engine::RuntimePlatformName(engine::App::Platform()));
  Print("Language: " + SystemInfo::SystemLanguage());
  // {0} takes the scene name and {1} its build index: scene "Main" with index 2 reads "Level: Main
  // [2]".
  Print(FormatComposite("Level: {0} [{1}]", {scene.name, std::to_string(scene.buildIndex)}));
  Print("Data Path: " + engine::App::DataPath().string());
  Print("Persistent Path: " + engine::App::PersistentDataPath().string());
  Print("deviceModel " + SystemInfo::DeviceModel());
  Print("deviceName " + SystemInfo::DeviceName());
  Print(std::string("deviceType ") + engine::DeviceTypeName(SystemInfo::GetDeviceType()));
  Print("deviceUniqueIdentifier " + SystemInfo::DeviceUniqueIdentifier());
  Print("graphicsDeviceID " + std::to_string(SystemInfo::GraphicsDeviceID()));
  Print("graphicsDeviceName " + SystemInfo::GraphicsDeviceName());
  Print("graphicsDeviceVendor " + SystemInfo::GraphicsDeviceVendor());
  Print("graphicsDeviceVendorID " + std::to_string(SystemInfo::GraphicsDeviceVendorID()));
  Print("graphicsDeviceVersion " + SystemInfo::GraphicsDeviceVersion());
  Print("graphicsMemorySize " + std::to_string(SystemInfo::GraphicsMemorySize()));
  Print("graphicsShaderLevel " + std::to_string(SystemInfo::GraphicsShaderLevel()));
  Print("operatingSystem " + SystemInfo::OperatingSystem());
  Print("processorCount " + std::to_string(SystemInfo::ProcessorCount()));
  Print("processorType " + SystemInfo::ProcessorType());
  Print("supportedRenderTargetCount " + std::to_string(SystemInfo::SupportedRenderTargetCount()));
  Print(std::string("supports3DTextures ") + BoolText(SystemInfo::Supports3DTextures()));
  Print(std::string("supportsAccelerometer ") + BoolText(SystemInfo::SupportsAccelerometer()));
  Print(std::string("supportsComputeShaders ") + BoolText(SystemInfo::SupportsComputeShaders()));
  Print(std::string("supportsGyroscope ") + BoolText(SystemInfo::SupportsGyroscope()));
  Print(std::string("supportsImageEffects ") + BoolText(SystemInfo::SupportsImageEffects()));
  Print(std::string("supportsInstancing ") + BoolText(SystemInfo::SupportsInstancing()));
  Print(std::string("supportsLocationService ") + BoolText(SystemInfo::SupportsLocationService()));
  Print(std::string("supportsShadows ") + BoolText(SystemInfo::SupportsShadows()));
  Print(std::string("supportsVibration ") + BoolText(SystemInfo::SupportsVibration()));
  Print("systemMemorySize " + std::to_string(SystemInfo::SystemMemorySize()));
  Print("CurrentResolution: " + std::to_string(engine::Screen::Width()) + " * " +
        std::to_string(engine::Screen::Height()));
  Print("Dpi: " + FormatGeneral(engine::Screen::Dpi()));
  Print(std::string("Profiler.enabled = : ") + BoolText(engine::Profiler::Enabled()));
  // Nothing is garbage-collected here: the heap in use is already what a full collection leaves.
  const float kilobytes = static_cast<float>(engine::Profiler::GetHeapSizeInUse()) * (1.0f / 1024.0f);
  // Single precision holds about seven digits, so the last digits of a big heap are rounded. As an
  // example, 104,857,600 bytes become 102,400.
  Print("Total memory: " + FormatGrouped(kilobytes) + " kb");
  return "end.";
}

std::optional<std::string> Console::CMDHelp(const std::vector<std::string>&) {
  const std::string rule(26, '-');
  std::string text = "可用命令列表: \n" + rule + "\n";
  for (const auto& [word, description] : _cmdTableDiscribes.Entries())
    text.append(description).append(RemoteProtocol::kHelpCommandMark).append(word).append("\n");
  text += rule;
  text += engine::App::IsMobilePlatform() ? "移动端：半屏幕以上3只手指开关、底部左边1只手指←翻页，相反→翻页"
                                          : "PC端：数字键左边~键开关、[键←翻页，]键→翻页";
  text += "\n";
  return text;
}

std::optional<std::string> Console::CMDShowMessageType(const std::vector<std::string>& pieces) {
  // Set before the argument is checked, because the failure path changes the filter as well.
  needAutoToMax = true;
  // A missing argument and one that does not parse both end up empty here, and both reset the
  // filter to -1, which shows all types. The number's range is not checked at this point: ": 2"
  // passes 2 straight on.
  const auto type = pieces.size() > 1 ? ParseInt32(pieces[1]) : std::nullopt;
  if (!type) {
    SetShowMessageType(-1);
    return "参数不正确";
  }
  SetShowMessageType(*type);
  // -1 is no message type of its own, so it gets its name here and not from MessageTypeName.
  return *type == -1 ? std::string("ALL") : MessageTypeName(*type);
}

std::optional<std::string> Console::CMDShowCustomMessage(const std::vector<std::string>& pieces) {
  needAutoToMax = true;
  // Without an argument the custom filter is emptied, so a bare "show" doubles as the way to
  // switch it off. Words after the first argument are ignored.
  if (pieces.size() < 2) {
    SetShowMessageCustom({});
    return "参数不正确，请传入一个自定义消息类型";
  }
  SetShowMessageCustom(pieces[1]);
  return pieces[1];
}

std::optional<std::string> Console::CMDShowNetMessage(const std::vector<std::string>&) {
  // Runs the "show" handler with a made-up line. Its first element merely fills the command word's
  // place, since the handler reads index 1, and its reply is dropped in favour of this command's
  // own.
  CMDShowCustomMessage({"show", "net"});
  return "显示网络信息";
}

std::optional<std::string> Console::CMDShowAssetManagerMessage(const std::vector<std::string>&) {
  CMDShowCustomMessage({"show", "asset"});
  return "显示Loader资源管理信息";
}

std::optional<std::string> Console::CMDShowFPS(const std::vector<std::string>& pieces) {
  if (pieces.size() < 2) return "请输入fps 1打开或者fps 0关闭";
  const auto mode = ParseInt32(pieces[1]);
  if (!mode) return "";
  // Anything but 1 or 2 counts as off: "fps 7" stores 0 and removes the overlay. Text that is not
  // a number has already returned above, leaving the mode as it was.
  fpsMode = *mode == 1 || *mode == 2 ? *mode : 0;
  // Must follow the assignment: the window's event slot reads fpsMode from the console to choose
  // between building and destroying the overlay.
  Emit(ConsoleEvent::Kind::overlayChanged);
  return "";
}

std::optional<std::string> Console::CMDShowMemory(const std::vector<std::string>&) {
  auto textures = engine::Texture2D::LoadedTextures();
  Print("----------TEXTURE-----------");
  Print("Texture Count:" + std::to_string(textures.size()));
  PrintBySize(std::move(textures), kTextureListLimit);
  auto clips = engine::AudioClip::LoadedClips();
  // Taken before the move, since the order in which a call's arguments are initialized is
  // unspecified and clips.size() written there could see an emptied vector. Passed as the limit,
  // it also means that no clip is cut.
  const std::size_t clipCount = clips.size();
  Print("----------Sound-----------");
  Print("Sound Count:" + std::to_string(clipCount));
  PrintBySize(std::move(clips), clipCount);
  return "end.";
}

std::optional<std::string> Console::CMDStartAsyncLoging(const std::vector<std::string>&) {
  // The flag is raised by ConsoleSinks::StartLogFile, not here.
  if (isAsyncWritingLog) return "已经开始异步写入Log了";
  return "log file writer not available";
}

std::optional<std::string> Console::CMDSetOutputToEngineMsgType(const std::vector<std::string>& pieces) {
  const std::string engineName = engine::SystemInfo::EngineName();
  auto& preferences = engine::Engine::Current().Preferences();
  // A bare "2u" empties the list in memory and the stored preference together, so the two stay in
  // step.
  if (pieces.size() < 2) {
    _outputToEngineMsgType.clear();
    preferences.SetString(kOutputToEngineKey, "");
    return "清理所有设置输出到" + engineName + "控制台的消息类型";
  }
  std::string fragment;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string type = ToLowerAscii(pieces[i]);
    // Types are compared in lower case, and the list grows inside the loop, so repeats within one
    // line are caught too. With "net" already set, "2u Net Asset asset" adds just "asset".
    if (std::find(_outputToEngineMsgType.begin(), _outputToEngineMsgType.end(), type) != _outputToEngineMsgType.end())
      continue;
    // Has to read `type` before the next line moves it away. `fragment` collects the newly added
    // types for the reply, while `stored` below is rebuilt from the full list.
    fragment += type + " ";
    _outputToEngineMsgType.push_back(std::move(type));
  }
  std::string stored;
  for (const auto& type : _outputToEngineMsgType) stored += type + " ";
  preferences.SetString(kOutputToEngineKey, stored);
  return "设置 " + fragment + "消息输出到" + engineName + "控制台";
}

std::optional<std::string> Console::CMDOpenRemoteConsole(const std::vector<std::string>&) {
  // The port argument is not looked at here; ConsoleSinks::OpenRemote is what parses it.
  return "remote console not available";
}

}  // namespace Zelvane::Debuger
