@echo off
rem Registers a Windows Task Scheduler task that runs tianqi every day at
rem 06:30 in the folder that holds opconfig.ini. Set the two paths first.
rem Remove the task again with: schtasks /delete /tn tianqi
set TIANQI_EXE=%USERPROFILE%\tianqi\tianqi.exe
set WEATHER_DIR=%USERPROFILE%\weather
schtasks /create /tn tianqi /sc daily /st 06:30 /tr "cmd /c cd /d \"%WEATHER_DIR%\" && \"%TIANQI_EXE%\" >>tianqi.log 2>&1"
