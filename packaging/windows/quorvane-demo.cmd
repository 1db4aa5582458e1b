@echo off
rem Quorvane against the demo network, which runs on this computer: every account, game and game
rem host is here, so log in with any name and password. Quit on Quorvane's icon ends both.
setlocal
set PORT=7180
start "Quorvane demo network" /min "%~dp0quorvane-demo-network.exe" --port %PORT%
set QUORVANE_WEB_URL=http://127.0.0.1:%PORT%
set QUORVANE_ACCOUNT_URL=http://127.0.0.1:%PORT%
set QUORVANE_ACCOUNT_FALLBACK_URL=http://127.0.0.1:%PORT%
set QUORVANE_GAMEINFO_URL=http://127.0.0.1:%PORT%
"%~dp0quorvane.exe"
taskkill /im quorvane-demo-network.exe /f >nul 2>&1
