; The Windows installer: for the current user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Quorvane, with a Start-menu entry, an uninstaller in "Apps & features",
; and on request a start at sign-in (kept as it was by a later install; /AUTOSTART=1 or
; /AUTOSTART=0 on the command line sets it, also with /S). Built on Debian by scripts/package windows with makensis:
;   makensis -DVERSION=2018.10.19.2 -DSTAGE=<folder with the files> -DICON=<quorvane.ico>
;            -DOUTFILE=<installer.exe> installer.nsi
Target amd64-unicode  ; a 64-bit installer for the 64-bit program (and for a 64-bit-only Wine)
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define NAME "Quorvane"
!define PUBLISHER "The Quorvane project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${NAME}"
BrandingText "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "Quorvane setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_WELCOMEPAGE_TITLE "Quorvane ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Quorvane shows the Tolva network's Warcraft III games in the game's Local Area Network screen and carries your games to their hosts, with disconnect protection.$\r$\n$\r$\nIt is installed for you alone, without administrator rights. If Quorvane is running, quit it from its icon in the notification area first.$\r$\n$\r$\nClick Next to continue."
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quorvane now"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Quorvane will be removed. Your settings in $APPDATA\tolvanet\quorvane stay, for a later installation."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running Quorvane is asked to quit (it withdraws its games and ends) before its files are
; replaced: the program being installed asks it through the lock file every version publishes its
; page in, and waits for it. A Quorvane that does not quit is named, with what to do.
!macro StopIfRunning un
Function ${un}StopIfRunning
  retry:
  nsExec::ExecToLog '"$PLUGINSDIR\quorvane.exe" --quit'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Quorvane is running and did not quit. Choose Quit on its icon in the notification area, then Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort "Quorvane is running: quit it from its icon in the notification area, then try again."
  ${EndIf}
FunctionEnd
!macroend
!insertmacro StopIfRunning ""
!insertmacro StopIfRunning "un."

Section "Quorvane" SecMain
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\quorvane.exe" "${STAGE}\quorvane.exe"
  Call StopIfRunning
  Delete "$INSTDIR\quorvane.exe.old"  ; left by the setups of earlier versions
  File "${STAGE}\quorvane.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  File "${STAGE}\quorvane-demo-network.exe"
  File "${STAGE}\quorvane-lan.exe"
  File "${STAGE}\quorvane-demo.cmd"
  File "/oname=quorvane.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Quorvane.lnk" "$INSTDIR\quorvane.exe" "" "$INSTDIR\quorvane.ico" 0
  CreateShortCut "$SMPROGRAMS\Quorvane (demo network).lnk" "$INSTDIR\quorvane-demo.cmd" "" \
      "$INSTDIR\quorvane.ico" 0 SW_SHOWMINIMIZED

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvane.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Ticked as the Run value stands now (see .onInit); the value is written or removed below.
Section /o "Start Quorvane when I sign in" SecRun
SectionEnd

Section "-Start at sign-in"
  ${If} ${SectionIsSelected} ${SecRun}
    WriteRegStr HKCU "${RUN_KEY}" "Quorvane" '"$INSTDIR\quorvane.exe"'
  ${Else}
    DeleteRegValue HKCU "${RUN_KEY}" "Quorvane"
  ${EndIf}
SectionEnd

; The start at sign-in stays as the player chose it before, unless /AUTOSTART says otherwise.
Function .onInit
  ReadRegStr $0 HKCU "${RUN_KEY}" "Quorvane"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/AUTOSTART=" $2
  ${IfNot} ${Errors}
    StrCpy $0 ""
    ${If} $2 == "1"
      StrCpy $0 "on"
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
    SectionSetFlags ${SecRun} ${SF_SELECTED}
  ${Else}
    SectionSetFlags ${SecRun} 0
  ${EndIf}
FunctionEnd

; The program is stopped first, and the entries go only once its files are gone: an uninstall
; reports success only when Quorvane is no longer there.
Section "Uninstall"
  SetShellVarContext current
  InitPluginsDir
  ${If} ${FileExists} "$INSTDIR\quorvane.exe"
    CopyFiles /SILENT "$INSTDIR\quorvane.exe" "$PLUGINSDIR\quorvane.exe"
    Call un.StopIfRunning
  ${EndIf}
  Delete "$INSTDIR\quorvane.exe"
  ${If} ${FileExists} "$INSTDIR\quorvane.exe"
    SetErrorLevel 2
    Abort "Quorvane could not be removed: $INSTDIR\quorvane.exe is in use. Quit Quorvane, then uninstall again."
  ${EndIf}
  Delete "$INSTDIR\quorvane.exe.old"
  Delete "$SMPROGRAMS\Quorvane.lnk"
  Delete "$SMPROGRAMS\Quorvane (demo network).lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "Quorvane"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\quorvane-demo-network.exe"
  Delete "$INSTDIR\quorvane-lan.exe"
  Delete "$INSTDIR\quorvane-demo.cmd"
  Delete "$INSTDIR\quorvane.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
