@echo off
rem Quorvane against the demo network, which runs on this computer: every account, game and game
rem host is here, so log in with any name and password. Quit on Quorvane's icon ends both.
rem The demo network takes a port the system picks and writes its addresses to a file of the
rem user's own: whatever else holds a port on this computer is never taken for it.
setlocal
rem The running Quorvane talks to the real network: the demo would only open its page.
"%~dp0quorvane.exe" --running >nul 2>&1
if not errorlevel 1 (
  echo Quorvane is already running; quit it from the tray to try the demo network.
  pause
  exit /b 1
)
set URLS=%LOCALAPPDATA%\tolvanet\quorvane\demo-network.txt
if exist "%URLS%" del "%URLS%"
start "Quorvane demo network" /min "%~dp0quorvane-demo-network.exe" --urls-file "%URLS%"
rem It writes the file once it serves, within a second or two; at most 20 s are waited.
set /a WAITED=0
:wait
if exist "%URLS%" goto started
if %WAITED% geq 20 goto failed
set /a WAITED+=1
ping -n 2 127.0.0.1 >nul 2>&1
goto wait
:failed
echo The demo network did not start.
pause
exit /b 1
:started
for /f "usebackq tokens=1,* delims==" %%a in ("%URLS%") do (
  if "%%a"=="QUORVANE_WEB_URL" set QUORVANE_WEB_URL=%%b
  if "%%a"=="QUORVANE_ACCOUNT_URL" set QUORVANE_ACCOUNT_URL=%%b
  if "%%a"=="QUORVANE_ACCOUNT_FALLBACK_URL" set QUORVANE_ACCOUNT_FALLBACK_URL=%%b
  if "%%a"=="QUORVANE_GAMEINFO_URL" set QUORVANE_GAMEINFO_URL=%%b
)
del "%URLS%"
"%~dp0quorvane.exe"
taskkill /im quorvane-demo-network.exe /f >nul 2>&1
