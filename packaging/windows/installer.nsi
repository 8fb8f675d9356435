; The installer for 64-bit Windows: the zip's folder, installed for the
; current user without administrator rights. scripts/windows runs
;   makensis -DVERSION=1.1 -DVERSION4=1.1.0.0 -DSTAGE=<folder> -DFILES=<files.nsh>
;            -DICON=<.ico> -DSIZE_KB=<n> -DOUTFILE=<setup.exe> installer.nsi
; FILES lists what the uninstaller removes, file by file, so that it never
; removes anything it did not install. /S installs or uninstalls silently;
; /D=<folder> (last on the command line) picks another folder.
; 64-bit, as the programs are: a 32-bit installer would need a 32-bit Wine to be tested.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\level-console"
!define MENU "$SMPROGRAMS\level-console"

Name "level-console ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\level-console"
InstallDirRegKey HKCU "${KEY}" "InstallLocation"
BrandingText "level-console ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "level-console"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "level-console ${VERSION} setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The GPL is no contract to accept: it grants rights, so the page only shows it.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenceBottom)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\level-console.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is taken where Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
LangString LicenceBottom ${LANG_ENGLISH} "level-console is free software under the GNU GPL, version 3 or later. You need not accept the licence to use it; it gives you the right to copy, change and pass the program on."
LangString LicenceBottom ${LANG_SIMPCHINESE} "level-console 是自由软件，按 GNU GPL 第 3 版或更新版本发布。使用本软件无需接受此许可证；它授予您复制、修改和转发本软件的权利。"
LangString Console ${LANG_ENGLISH} "Level Gauge Console"
LangString Console ${LANG_SIMPCHINESE} "液位计设备调试演示"
LangString Prompt ${LANG_ENGLISH} "levelctl on the command line"
LangString Prompt ${LANG_SIMPCHINESE} "levelctl 命令行"

Section
  ; An earlier version goes first, so that none of its files stays behind.
  ReadRegStr $0 HKCU "${KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Fixed file names, so that the uninstaller finds them whatever the
  ; language; both start in $INSTDIR, the output folder.
  CreateDirectory "${MENU}"
  CreateShortCut "${MENU}\level-console.lnk" "$INSTDIR\level-console.exe" "" "$INSTDIR\level-console.exe" 0 \
    SW_SHOWNORMAL "" "$(Console)"
  CreateShortCut "${MENU}\levelctl.lnk" "$SYSDIR\cmd.exe" "/k levelctl --help" "$SYSDIR\cmd.exe" 0 \
    SW_SHOWNORMAL "" "$(Prompt)"

  ; The user's Apps list (Settings, Apps; Control Panel, Programs).
  WriteRegStr HKCU "${KEY}" "DisplayName" "level-console ($(Console))"
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\level-console.exe"
  WriteRegStr HKCU "${KEY}" "Publisher" "level-console maintainers"
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  DeleteRegKey HKCU "${KEY}"
  Delete "${MENU}\level-console.lnk"
  Delete "${MENU}\levelctl.lnk"
  RMDir "${MENU}"
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user programs folder, made for this one unless something else is in it.
  RMDir "$LOCALAPPDATA\Programs"
SectionEnd
