@echo off
rem Registers a Windows Task Scheduler task named tianqi that runs tianqi.exe
rem every day at 06:30 in the forecast folder, the folder that holds
rem opconfig.ini. Each run adds the date and time, then its messages, to
rem tianqi.log there. A run missed while the PC was off or nobody was logged
rem on is made up as soon as possible afterwards, and a run opens no window:
rem the task starts tianqi-task.exe, beside this file, which runs tianqi.exe
rem hidden and keeps the log.
rem Set WEATHER_DIR to the forecast folder, save (as "ANSI" when the folder's
rem name holds Chinese characters), and double-click this file.
rem Remove the task again with: schtasks /delete /tn tianqi /f
setlocal
set WEATHER_DIR=C:\weather

rem A final \ would escape the quote after the folder in the task's arguments.
if "%WEATHER_DIR:~-1%"=="\" set WEATHER_DIR=%WEATHER_DIR:~0,-1%
set TIANQI_DIR=%~dp0
if "%TIANQI_DIR:~-1%"=="\" set TIANQI_DIR=%TIANQI_DIR:~0,-1%
set TASK_XML=%TEMP%\tianqi-task.xml
if not exist "%TIANQI_DIR%\tianqi.exe" goto no_program
if not exist "%TIANQI_DIR%\tianqi-task.exe" goto no_program
if not exist "%WEATHER_DIR%\opconfig.ini" echo Note: there is no opconfig.ini in %WEATHER_DIR% yet.

rem The task as Task Scheduler XML, since schtasks has no switch for a start
rem when available. UTF-8, so that folder names may hold Chinese characters.
for /f "tokens=2 delims=:" %%c in ('chcp') do set OLD_CODE_PAGE=%%c
chcp 65001 >nul
>"%TASK_XML%" echo ^<?xml version="1.0" encoding="UTF-8"?^>
>>"%TASK_XML%" echo ^<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task"^>
>>"%TASK_XML%" echo   ^<RegistrationInfo^>^<Description^>tianqi: the forecast into the folder's weather file, every day^</Description^>^</RegistrationInfo^>
>>"%TASK_XML%" echo   ^<Triggers^>^<CalendarTrigger^>
>>"%TASK_XML%" echo     ^<StartBoundary^>2026-01-01T06:30:00^</StartBoundary^>
>>"%TASK_XML%" echo     ^<ScheduleByDay^>^<DaysInterval^>1^</DaysInterval^>^</ScheduleByDay^>
>>"%TASK_XML%" echo   ^</CalendarTrigger^>^</Triggers^>
>>"%TASK_XML%" echo   ^<Principals^>^<Principal id="Author"^>^<LogonType^>InteractiveToken^</LogonType^>^<RunLevel^>LeastPrivilege^</RunLevel^>^</Principal^>^</Principals^>
>>"%TASK_XML%" echo   ^<Settings^>
>>"%TASK_XML%" echo     ^<StartWhenAvailable^>true^</StartWhenAvailable^>
>>"%TASK_XML%" echo     ^<DisallowStartIfOnBatteries^>false^</DisallowStartIfOnBatteries^>
>>"%TASK_XML%" echo     ^<StopIfGoingOnBatteries^>false^</StopIfGoingOnBatteries^>
>>"%TASK_XML%" echo     ^<ExecutionTimeLimit^>PT30M^</ExecutionTimeLimit^>
>>"%TASK_XML%" echo     ^<MultipleInstancesPolicy^>IgnoreNew^</MultipleInstancesPolicy^>
>>"%TASK_XML%" echo   ^</Settings^>
>>"%TASK_XML%" echo   ^<Actions Context="Author"^>^<Exec^>
>>"%TASK_XML%" echo     ^<Command^>%TIANQI_DIR%\tianqi-task.exe^</Command^>
>>"%TASK_XML%" echo     ^<Arguments^>^&quot;%WEATHER_DIR%^&quot;^</Arguments^>
>>"%TASK_XML%" echo   ^</Exec^>^</Actions^>
>>"%TASK_XML%" echo ^</Task^>
if defined OLD_CODE_PAGE chcp %OLD_CODE_PAGE% >nul

schtasks /create /tn tianqi /xml "%TASK_XML%" /f
if errorlevel 1 goto failed
del "%TASK_XML%"
echo.
echo Registered: the task tianqi runs tianqi.exe every day at 06:30 in
echo %WEATHER_DIR%, adding its messages to tianqi.log there.
goto done

:no_program
echo Not registered: tianqi.exe and tianqi-task.exe must be in the folder of
echo this file, %TIANQI_DIR%. Unpack the whole zip there.
goto done

:failed
del "%TASK_XML%"
echo.
echo Not registered: schtasks failed with the message above.

:done
echo.
pause
