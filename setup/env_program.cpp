/*
 * Holds the two setup tables and the steps that turn a table into registry changes. targetPath
 * builds the registered program's path, and registrationValues expands each write row's template
 * for that path and a button index. registerAll and removeAll then send the rows to a RegPaths in
 * table order. The tables share the two failure texts; writes go from parent key to command, and
 * deletes go from the deepest key up.
 */
#include "env_program.h"

namespace vilm::setup {

namespace {

constexpr char16_t kWriteFailed[] = u"写入注册表时出错,请检查您是否有权限操作注册表!";
constexpr char16_t kDeleteFailed[] = u"删除注册表项时出错,请检查您是否有权限操作注册表!";

}  // namespace

// The two register buttons' positions, 0 and 1, are the indexes substituted for {level}, so the
// second button writes "-l 1" into the folder command. The label takes the last tab stop.
const EnvProgram kKzpakEnv = {
    u"kzpakenv",
    u"kzpak.exe",
    u"KZPAK环境设置工具",
    4485,
    2205,
    {u"检测到你的kzpak.exe的版本为 ", {240, 120, 3975, 255}, 3},
    {
        {u"注册kzpak环境(-l 0,官方原版,快速)", {360, 480, 3735, 495}, 0},
        {u"注册kzpak环境(-l 1,压缩率大,较慢)", {360, 960, 3735, 495}, 1},
    },
    {u"清除kzpak环境", {360, 1440, 3735, 495}, 2},
    60,
    {
        u"请将程序放入kzpak目录内运行!",
        u"您的kzpak版本低于60,无法使用本程序!",
        u"设置成功,您可以右击pak文件选择解包,或者右击文件夹选择打包了",
        kWriteFailed,
        u"清除kzpak环境成功",
        kDeleteFailed,
    },
    {
        {u"HKCR\\.pak\\", u"PAKFile"},
        {u"HKCR\\.kzn\\", u"KZNFile"},
        {u"HKCR\\PAKFile\\", u"PAK 压缩文件"},
        {u"HKCR\\PAKFile\\DefaultIcon\\", u"\"{target}\",1"},
        {u"HKCR\\PAKFile\\shell\\unpak\\", u"用kzpak解压(&1)"},
        {u"HKCR\\PAKFile\\shell\\unpak\\command\\", u"\"{target}\" -d \"%1\""},
        {u"HKCR\\KZNFile\\", u"KZN 歌曲信息文件"},
        {u"HKCR\\KZNFile\\DefaultIcon\\", u"\"{target}\",2"},
        {u"HKCR\\KZNFile\\shell\\unpak\\", u"用kzpak解压(&1)"},
        {u"HKCR\\KZNFile\\shell\\unpak\\command\\", u"\"{target}\" -d \"%1\""},
        {u"HKCR\\Directory\\shell\\pak\\", u"用kzpak打包(&1)"},
        {u"HKCR\\Directory\\shell\\pak\\command\\", u"\"{target}\" -c \"%1\" -l {level}"},
    },
    {
        {u"HKCR\\PAKFile\\shell\\unpak\\command\\", false},
        {u"HKCR\\PAKFile\\shell\\unpak\\", false},
        {u"HKCR\\PAKFile\\DefaultIcon\\", false},
        {u"HKCR\\KZNFile\\shell\\unpak\\command\\", false},
        {u"HKCR\\KZNFile\\shell\\unpak\\", false},
        {u"HKCR\\KZNFile\\DefaultIcon\\", false},
        // The folder verb may never have been written, and the Folder keys
        // are written by neither program: they go when they are there.
        {u"HKCR\\Directory\\shell\\pak\\command\\", true},
        {u"HKCR\\Directory\\shell\\pak\\", true},
        {u"HKCR\\Folder\\shell\\pak\\command\\", true},
        {u"HKCR\\Folder\\shell\\pak\\", true},
    },
};

// A minimumRevision of 0 means the target's revision is not checked, and lowVersion is null here.
// No row uses {level}, so both values of index write the same values.
const EnvProgram kKzviewEnv = {
    u"kzviewenv",
    u"kzpakGUI.exe",
    u"KZPAKGUI环境设置工具",
    4488,
    1776,
    {u"检测到你的kzpakGUI.exe的版本为 ", {240, 120, 3975, 255}, 2},
    {
        {u"注册kzpakGUI环境", {360, 480, 3735, 495}, 0},
    },
    {u"清除kzpakGUI环境", {360, 960, 3735, 495}, 1},
    0,
    {
        u"请将程序放入kzpakGUI.exe目录内运行!",
        nullptr,
        u"设置成功,您可以双击pak文件查看了",
        kWriteFailed,
        u"清除kzpakGUI环境成功",
        kDeleteFailed,
    },
    {
        {u"HKCR\\.pak\\", u"PAKFile"},
        {u"HKCR\\.kzn\\", u"KZNFile"},
        {u"HKCR\\PAKFile\\", u"PAK 压缩文件"},
        {u"HKCR\\PAKFile\\shell\\GUI\\", u"用kzpakGUI打开"},
        {u"HKCR\\PAKFile\\shell\\GUI\\command\\", u"\"{target}\" \"%1\""},
        {u"HKCR\\KZNFile\\", u"KZN 歌曲信息文件"},
        {u"HKCR\\KZNFile\\shell\\GUI\\", u"用kzpakGUI打开"},
        {u"HKCR\\KZNFile\\shell\\GUI\\command\\", u"\"{target}\" \"%1\""},
    },
    {
        {u"HKCR\\PAKFile\\shell\\GUI\\command\\", false},
        {u"HKCR\\PAKFile\\shell\\GUI\\", false},
        {u"HKCR\\KZNFile\\shell\\GUI\\command\\", false},
        {u"HKCR\\KZNFile\\shell\\GUI\\", false},
    },
};

std::u16string targetPath(const std::u16string& programFolder, const EnvProgram& program) {
    std::u16string path = programFolder;
    // "C:\kz" becomes "C:\kz\kzpak.exe", "C:\" gains no second backslash, and an empty folder
    // gives "\kzpak.exe".
    if (path.empty() || path.back() != u'\\') path += u'\\';
    return path + program.targetName;
}

std::vector<std::pair<std::u16string, std::u16string>> registrationValues(
    const EnvProgram& program, const std::u16string& target, int index) {
    static const std::u16string kTarget = u"{target}", kLevel = u"{level}";
    // A single character counted from '0', so index 1 gives "1".
    const std::u16string level = std::u16string(1, static_cast<char16_t>(u'0' + index));
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (const RegWriteRow& row : program.writes) {
        // One pass over the template, so a target path that itself contains
        // "{level}" is written as it stands.
        const std::u16string tmpl = row.value;
        std::u16string value;
        // At each position the loop tries {target}, then {level}, then copies one character. For
        // example, with index 1, ` -l {level}` becomes ` -l 1`. compare clamps at the end of the
        // template, so a partial placeholder there is copied as text.
        for (size_t i = 0; i < tmpl.size();) {
            if (tmpl.compare(i, kTarget.size(), kTarget) == 0) {
                value += target;
                i += kTarget.size();
            } else if (tmpl.compare(i, kLevel.size(), kLevel) == 0) {
                value += level;
                i += kLevel.size();
            } else {
                value += tmpl[i++];
            }
        }
        // The row's path is copied unchanged; only values hold placeholders.
        out.emplace_back(row.path, value);
    }
    return out;
}

bool registerAll(const EnvProgram& program, const std::u16string& target, int index,
                 RegPaths& registry) {
    // The try covers building the values and every write. The first exception of either kind ends
    // the loop, and any write already made stays in the registry.
    try {
        for (const auto& [path, value] : registrationValues(program, target, index)) {
            registry.WriteRegPath(path, reg::RegValue(value), reg::kRegSz);
        }
    } catch (const reg::RegError&) {
        return false;
    } catch (const reg::ConversionError&) {
        return false;
    }
    return true;
}

bool removeAll(const EnvProgram& program, RegPaths& registry) {
    for (const RegDeleteRow& row : program.deletes) {
        // Each row has its own try, so a failure on an ignored row moves on to the next row
        // instead of ending the sequence.
        try {
            registry.DeleteRegPath(row.path);
        } catch (const reg::RegError&) {
            if (!row.ignoreFailure) return false;
        }
    }
    return true;
}

}  // namespace vilm::setup
